#pragma once

#include <QByteArrayView>
#include <cstdint>
#include <cstring>

// Whether every byte is below 0x80, tested eight at a time.
inline bool IsAscii(QByteArrayView AText) {
  const char* at = AText.data();
  const char* const end = at + AText.size();
  for (; end - at >= 8; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if (word & 0x8080808080808080u) return false;
  }
  for (; at < end; ++at)
    if (static_cast<unsigned char>(*at) >= 0x80) return false;
  return true;
}
