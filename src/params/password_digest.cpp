/*
 * Turns clear passwords into libsodium's Argon2id text and checks entered text against it. Hashing
 * and parsing both go through sodium_ready, which runs sodium_init once per process and keeps its
 * result. The hash cost is one atomic for the whole process; it shapes new digests only, because a
 * digest carries its own limits for verification.
 */
#include "params/password_digest.h"

#include <sodium.h>

#include <atomic>
#include <mutex>

namespace kalvora {

namespace {

constexpr std::string_view kDigestMarker = "$argon2id$";

std::atomic<PasswordHashCost> hash_cost{PasswordHashCost::kInteractive};

// sodium_init gives 1 when the library is already set up, so only a negative result is a failure.
bool sodium_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = sodium_init() >= 0; });
  return ready;
}

}  // namespace

size_t password_digest_capacity() { return crypto_pwhash_STRBYTES; }

bool is_password_digest(std::string_view text) {
  // crypto_pwhash_STRBYTES counts the terminator, so a digest must be shorter than that.
  if (text.size() >= crypto_pwhash_STRBYTES || text.substr(0, kDigestMarker.size()) != kDigestMarker) return false;
  // A NUL inside would end the C string early, and only the part before it would be parsed.
  if (text.find('\0') != std::string_view::npos || !sodium_ready()) return false;
  const std::string terminated(text);
  // -1 means the text does not parse as a digest.
  return crypto_pwhash_str_needs_rehash(terminated.c_str(), crypto_pwhash_OPSLIMIT_MIN,
                                        crypto_pwhash_MEMLIMIT_MIN) != -1;
}

std::string password_storage_form(std::string_view text, size_t entered_limit) {
  text = text.substr(0, text.find('\0'));
  if (text.empty()) return {};
  if (is_password_digest(text)) return std::string(text);
  if (!sodium_ready()) return {};
  // Cut only after the digest test, since a digest may be longer than the limit.
  const std::string_view entered = text.substr(0, entered_limit);
  const bool minimum = hash_cost.load() == PasswordHashCost::kMinimum;
  char digest[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(digest, entered.data(), entered.size(),
                        minimum ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        minimum ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return {};
  }
  return digest;
}

bool password_matches(std::string_view digest, std::string_view entered) {
  if (!is_password_digest(digest)) return false;
  const std::string terminated(digest);
  return crypto_pwhash_str_verify(terminated.c_str(), entered.data(), entered.size()) == 0;
}

void set_password_hash_cost(PasswordHashCost cost) { hash_cost.store(cost); }

}  // namespace kalvora
