#include "params/settings_file_contents.h"

#include <cstdio>
#include <memory>

namespace kalvora {

void SettingsFileContents::parse(std::string_view bytes) {
  Section* current = &sections_[std::string()];
  for_each_text_line(bytes, [&](std::string_view line) {
    if (!line.empty() && line.front() == '[') {
      const size_t close = line.find(']');
      const std::string_view name = close == std::string_view::npos ? std::string_view() : line.substr(1, close - 1);
      auto it = sections_.find(name);
      if (it == sections_.end()) it = sections_.emplace(std::string(name), Section()).first;
      current = &it->second;
      return;
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    current->insert_or_assign(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
  });
}

const std::string* SettingsFileContents::find(std::string_view section, std::string_view key) const {
  const auto s = sections_.find(section);
  if (s == sections_.end()) return nullptr;
  const auto k = s->second.find(key);
  return k == s->second.end() ? nullptr : &k->second;
}

std::string& SettingsFileContents::entry(std::string_view section, std::string_view key) {
  auto s = sections_.find(section);
  if (s == sections_.end()) s = sections_.emplace(std::string(section), Section()).first;
  auto k = s->second.find(key);
  if (k == s->second.end()) k = s->second.emplace(std::string(key), std::string()).first;
  return k->second;
}

std::string SettingsFileContents::print() const {
  size_t length = 0;
  for (const auto& [name, section] : sections_) {
    if (section.empty()) continue;
    length += name.size() + 4;
    for (const auto& [key, value] : section) length += key.size() + value.size() + 3;
  }
  std::string text;
  text.reserve(length);
  for (const auto& [name, section] : sections_) {
    // A section that only a lookup created has nothing to print.
    if (section.empty()) continue;
    text.append("[").append(name).append("]\r\n");
    for (const auto& [key, value] : section) text.append(key).append("=").append(value).append("\r\n");
  }
  return text;
}

std::string_view get_setting_value(const SettingsFileContents& contents, std::string_view section,
                                   std::string_view key, std::string_view fallback) {
  const std::string* value = contents.find(section, key);
  return value == nullptr ? fallback : std::string_view(*value);
}

FileReadResult read_file_bytes_bounded(const std::string& path, std::string& bytes, size_t max_bytes) {
  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return FileReadResult::kUnreadable;
  bytes.clear();
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    if (n > max_bytes - bytes.size()) {
      bytes.clear();
      return FileReadResult::kTooLarge;
    }
    bytes.append(buffer, n);
  }
  // A directory opens on some systems but cannot be read.
  return std::ferror(file.get()) == 0 ? FileReadResult::kRead : FileReadResult::kUnreadable;
}

bool read_file_bytes(const std::string& path, std::string& bytes) {
  return read_file_bytes_bounded(path, bytes, kMaxSettingsFileBytes) == FileReadResult::kRead;
}

}  // namespace kalvora
