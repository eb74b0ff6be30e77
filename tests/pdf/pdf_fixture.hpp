#pragma once
// Hand-made report fixtures for the PDF reader's tests: files in the recorders' layout assembled from
// a few objects, small drawings, and temporary files that remove themselves.

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace pdf_fixture {

// zlib format (two-byte header, checksum), as the recorders write their streams.
inline std::string zlibCompress(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), 6);
  out.resize(size);
  return out;
}

// The bytes of one object's body between "N 0 obj" CR LF and CR LF "endobj".
inline std::string streamObject(std::string_view dictionary, std::string_view data) {
  return std::string(dictionary) + "\r\nstream\r\n" + std::string(data) + "\r\nendstream";
}

inline std::string flateObject(std::string_view content) {
  const std::string data = zlibCompress(content);
  return streamObject("<< /Length " + std::to_string(data.size()) + " /Filter /FlateDecode >>", data);
}

// A file in the recorders' layout: objects in table order, CR LF entries, one trailer.
// `entryEnd` is what ends each in-use entry after its "n".
inline std::string assemble(const std::vector<std::string>& objects, std::string_view entryEnd = "\r\n") {
  std::string out = "%PDF-1.4\r\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\r\n" + objects[i] + "\r\nendobj\r\n";
  }
  const std::size_t xref = out.size();
  out += "xref\r\n0 " + std::to_string(objects.size() + 1) + "\r\n0000000000 65535 f\r\n";
  for (std::size_t offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n", offset);
    out += entry;
    out += entryEnd;
  }
  out += "trailer\r\n<< /Size " + std::to_string(objects.size() + 1) + " >>\r\nstartxref\r\n" +
         std::to_string(xref) + "\r\n%%EOF\r\n";
  return out;
}

// A drawing segment path: n / x1 y1 m / x2 y2 l / S.
inline std::string segment(std::string_view a, std::string_view b) {
  return "n\n" + std::string(a) + " m\n" + std::string(b) + " l\nS\n";
}

// A calibration pulse at x with its foot at `zero` and height `height`: three strokes.
inline std::string pulse(double x, double zero, double height) {
  auto p = [](double px, double py) { return std::to_string(px) + " " + std::to_string(py); };
  return segment(p(x, zero), p(x, zero + height)) + segment(p(x, zero + height), p(x + 5, zero + height)) +
         segment(p(x + 5, zero + height), p(x + 5, zero));
}

// A waveform path from its points (the first is the move-to, the rest line-to).
inline std::string waveform(const std::vector<std::pair<double, double>>& points) {
  std::string out = "n\n";
  for (std::size_t i = 0; i < points.size(); ++i) {
    out +=
        std::to_string(points[i].first) + " " + std::to_string(points[i].second) + (i == 0 ? " m\n" : " l\n");
  }
  return out + "S\n";
}

// Six pulses at zero levels 600, 500, ..., 100 (height 10) and twelve three-point waveforms in two
// columns, lead k drawn at its row's zero level plus k hundredths of a pulse.
inline std::string minimalDrawing() {
  std::string out = "BT\n(ID : 42 ROE RICHARD) Tj\n(01-02-2024 10:20:30 AM) Tj\nET\n";
  for (int row = 0; row < 6; ++row) out += pulse(10, 600 - 100 * row, 10);
  for (int k = 0; k < 12; ++k) {
    const double x = k < 6 ? 50 : 300;
    const double zero = 600 - 100 * (k % 6);
    const double y = zero + 0.1 * k;
    out += waveform({{x, y}, {x + 1, y}, {x + 2, y + 10}, {x + 3, y}});
  }
  return out + "Q\n";
}

// The lead the reader makes of drawn samples: each two neighbours' mean between them.
inline std::vector<double> withMidpoints(const std::vector<double>& drawn) {
  std::vector<double> out;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    if (i > 0) out.push_back((drawn[i - 1] + drawn[i]) * 0.5);
    out.push_back(drawn[i]);
  }
  return out;
}

// A file removed when the fixture goes.
class TempFile {
 public:
  explicit TempFile(std::string_view content) {
    char name[] = "/tmp/pdf-test-XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    if (fd >= 0) close(fd);
    std::ofstream(path_, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() { std::remove(path_.c_str()); }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace pdf_fixture
