#pragma once
// The GUI-lock password is kept only as a salted one-way digest (Argon2id with
// its own random salt, in libsodium's self-describing text form, which starts
// with "$argon2id$"). An empty password stays empty.

#include <cstddef>
#include <string>
#include <string_view>

namespace kalvora {

// Room for the stored form, terminator included.
size_t password_digest_capacity();

// True for a text in the stored digest form.
bool is_password_digest(std::string_view text);

// The form to store for `text`: empty stays empty, a digest is kept whole, any
// other text is a password in clear (its first `entered_limit` characters are
// hashed). Empty when hashing fails, so a clear password is never kept.
std::string password_storage_form(std::string_view text, size_t entered_limit);

// True when `entered` is the password `digest` was made from.
bool password_matches(std::string_view digest, std::string_view entered);

// Work factors of new digests: the interactive limits for the program, the
// library's minimum for tests and fuzzing, where speed matters more.
enum class PasswordHashCost { kInteractive, kMinimum };
void set_password_hash_cost(PasswordHashCost cost);

}  // namespace kalvora
