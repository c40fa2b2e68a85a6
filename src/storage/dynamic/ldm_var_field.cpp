#include "storage/dynamic/ldm_var_field.h"

#include <algorithm>

namespace velmora {

int64_t LdmFieldReader::VarNumber() {
  const uint8_t length = Byte();
  if (short_) return -1;
  if (length == 0 || length > 64 || !InBounds(data_.size(), at_, length)) return -1;
  uint64_t value = 0;
  for (size_t i = 0; i < length; ++i) value = (value << 8) | data_[at_ + i];
  at_ += length;
  return static_cast<int64_t>(value);
}

std::string LdmFieldReader::VarString(size_t maxChars) {
  const uint8_t length = Byte();
  if (short_) return {};
  if (length == 0 || !InBounds(data_.size(), at_, length)) return {};
  const char* text = reinterpret_cast<const char*>(data_.data() + at_);
  at_ += length;
  std::string value(text, std::min<size_t>(length, maxChars));
  // The fixed fields end at their first NUL.
  value.resize(std::min(value.size(), value.find('\0')));
  return value;
}

uint8_t LdmFieldReader::Byte() {
  const auto value = ReadU8(data_, at_);
  if (!value) {
    short_ = true;
    return 0;
  }
  ++at_;
  return *value;
}

uint64_t LdmFieldReader::BE64() {
  const auto value = ReadBE64(data_, at_);
  if (!value) {
    short_ = true;
    at_ = data_.size();
    return 0;
  }
  at_ += 8;
  return *value;
}

ByteSpan LdmFieldReader::Bytes(size_t count) {
  if (at_ >= data_.size()) {
    if (count > 0) short_ = true;
    return {};
  }
  const size_t take = std::min(count, data_.size() - at_);
  if (take < count) short_ = true;
  const ByteSpan part = data_.subspan(at_, take);
  at_ += take;
  return part;
}

void LdmFieldReader::Skip(size_t count) { Bytes(count); }

}  // namespace velmora
