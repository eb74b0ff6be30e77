// Raw DEFLATE inflation of the page's drawing stream.
#include <zlib.h>

#include <algorithm>
#include <limits>

#include "pdf/pdf_internal.hpp"

namespace pdf::detail {
namespace {

// Owns the inflater so that every way out releases it.
class Inflater {
 public:
  Inflater() = default;
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() {
    if (ready_) inflateEnd(&stream_);
  }

  [[nodiscard]] bool init() {
    ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK;
    return ready_;
  }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

// Room for the inflater to write into; filling it with zeros first would be wasted work.
void growUninitialised(std::string& data, std::size_t size) {
  data.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
}

}  // namespace

common::Status decompress(std::string_view compressedData, std::string& data) {
  data.clear();
  Inflater inflater;
  if (!inflater.init()) return common::Fail("can not start the inflater");
  z_stream& s = inflater.stream();
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressedData.data()));

  // zlib counts in uInt; a larger input is fed in pieces.
  constexpr std::size_t kMaxChunk = std::numeric_limits<uInt>::max();
  std::size_t inputLeft = compressedData.size();
  auto feed = [&] {
    const std::size_t piece = std::min(inputLeft, kMaxChunk);
    s.avail_in = static_cast<uInt>(piece);
    inputLeft -= piece;
  };
  feed();

  // Drawing streams of coordinates deflate to about a fifth of their size: one buffer as a rule.
  std::size_t produced = 0;
  growUninitialised(data, std::max<std::size_t>(4096, compressedData.size() * 6));
  for (;;) {
    if (s.avail_in == 0 && inputLeft > 0) feed();
    if (produced == data.size()) growUninitialised(data, data.size() * 2);
    const std::size_t room = std::min(data.size() - produced, kMaxChunk);
    s.next_out = reinterpret_cast<Bytef*>(data.data() + produced);
    s.avail_out = static_cast<uInt>(room);
    const int ret = inflate(&s, Z_NO_FLUSH);
    produced += room - s.avail_out;
    if (ret == Z_STREAM_END) break;
    if (ret == Z_OK) continue;
    if (ret == Z_BUF_ERROR) {
      if (s.avail_out == 0) continue;  // only short of room
      data.resize(produced);
      return common::Fail(std::string(kInflateInputEnded));
    }
    data.resize(produced);
    return common::Fail(std::string("corrupt deflate data: ") + (s.msg ? s.msg : "unknown inflater error"));
  }
  data.resize(produced);
  return {};
}

}  // namespace pdf::detail
