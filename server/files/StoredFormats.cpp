/*
 * Builds PNG, gzip and ZIP bytes in memory from uncompressed Deflate, with the CRC-32 and Adler-32
 * checksums those formats need. png and gzip wrap deflateStored output in their own header and
 * trailer. zip only gives each entry mode 0644 and hands off to zipEntries, which writes each
 * local header and its data in one buffer while collecting the matching central directory records
 * in another, then appends that directory and its end record. Every multi-byte field is built with
 * the put helpers, little-endian for ZIP and gzip, big-endian for PNG.
 */
#include "server/files/StoredFormats.h"

namespace gt {
namespace server {

namespace {

// Appends the low 16 bits of v, low byte first, so 0x0800 becomes 00 08.
void put16le(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32le(std::string* out, uint32_t v) {
  put16le(out, v & 0xFFFF);
  put16le(out, v >> 16);
}
void put32be(std::string* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out->push_back(static_cast<char>((v >> shift) & 0xFF));
}

// A PNG chunk is its data length, then type and data, then a CRC-32 over type and data only. That
// is why the CRC is taken over body, and why the length excludes the type.
void pngChunk(std::string* out, const char* type, const std::string& data) {
  put32be(out, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out->append(body);
  put32be(out, StoredFormats::crc32(body));
}

// 1 January 2025, 12:00, in the MS-DOS date and time fields: the archives come out the same on
// every run.
const uint32_t DOS_TIME = 12u << 11;
const uint32_t DOS_DATE = ((2025u - 1980u) << 9) | (1u << 5) | 1u;

}  // namespace

// The table-driven CRC-32 used by PNG, gzip and ZIP. Its standard reflected polynomial gives the
// table, which a static initializer builds once on first call.
uint32_t StoredFormats::crc32(const std::string& bytes) {
  static uint32_t table[256];
  static const bool ready = [] {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    return true;
  }();
  (void)ready;
  uint32_t crc = 0xFFFFFFFFu;
  // The register starts at all ones and is inverted at the end, as these formats require.
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// For the single byte "a" (97): a = 98 and b = 98, giving 0x00620062.
uint32_t StoredFormats::adler32(const std::string& bytes) {
  uint32_t a = 1, b = 0;
  for (unsigned char c : bytes) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

std::string StoredFormats::deflateStored(const std::string& bytes) {
  std::string out;
  size_t pos = 0;
  // The loop runs at least once, so empty input still gives one final block of length 0, which a
  // valid stream needs. For 70000 bytes it writes a 65535-byte block and then a final 4465-byte
  // one.
  do {
    const size_t count = bytes.size() - pos < 65535 ? bytes.size() - pos : 65535;
    const bool last = pos + count == bytes.size();
    out.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
    put16le(&out, static_cast<uint32_t>(count));
    // NLEN is the ones' complement of LEN, so 4465 (0x1171) is followed by 0xEE8E.
    put16le(&out, static_cast<uint32_t>(~count & 0xFFFF));
    out.append(bytes, pos, count);
    pos += count;
  } while (pos < bytes.size());
  return out;
}

std::string StoredFormats::png(int width, int height, const std::string& rgb) {
  std::string raw;
  // Each row gets a one-byte filter prefix. A 256 by 160 picture gives 160 * 769 = 123040 bytes,
  // which become two stored blocks.
  raw.reserve(static_cast<size_t>(height) * (1 + static_cast<size_t>(width) * 3));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // filter type None
    raw.append(rgb, static_cast<size_t>(y) * width * 3, static_cast<size_t>(width) * 3);
  }
  std::string header;
  put32be(&header, static_cast<uint32_t>(width));
  put32be(&header, static_cast<uint32_t>(height));
  header +=
      std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter set, no interlace
  // The zlib wrapper is a two-byte header, the deflate data, then the big-endian Adler-32 of the
  // uncompressed rows.
  std::string zlib = "\x78\x01";
  zlib += deflateStored(raw);
  put32be(&zlib, adler32(raw));
  std::string out = "\x89PNG\r\n\x1a\n";
  pngChunk(&out, "IHDR", header);
  pngChunk(&out, "IDAT", zlib);
  pngChunk(&out, "IEND", std::string());
  return out;
}

std::string StoredFormats::gzip(const std::string& bytes) {
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  out += deflateStored(bytes);
  // The gzip trailer is the CRC-32 and the input length, both little-endian.
  put32le(&out, crc32(bytes));
  put32le(&out, static_cast<uint32_t>(bytes.size()));
  return out;
}

std::string StoredFormats::zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<ZipEntry> members;
  for (const auto& entry : entries) members.push_back(ZipEntry{entry.first, entry.second, 0644});
  return zipEntries(members);
}

std::string StoredFormats::zipEntries(const std::vector<ZipEntry>& entries) {
  std::string out;
  std::string directory;
  for (const ZipEntry& entry : entries) {
    // This offset of the local header is recorded in the central directory record written just
    // below.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint32_t crc = crc32(entry.content);
    const uint32_t size = static_cast<uint32_t>(entry.content.size());
    const uint32_t nameLength = static_cast<uint32_t>(entry.path.size());
    // Local header: version 1.0, UTF-8 names (bit 11), stored.
    put32le(&out, 0x04034b50);
    put16le(&out, 10);
    put16le(&out, 0x0800);
    put16le(&out, 0);
    put16le(&out, DOS_TIME);
    put16le(&out, DOS_DATE);
    put32le(&out, crc);
    put32le(&out, size);
    // With no compression, the compressed and uncompressed sizes are the same value.
    put32le(&out, size);
    put16le(&out, nameLength);
    put16le(&out, 0);
    out += entry.path;
    out += entry.content;
    // Its central directory record.
    put32le(&directory, 0x02014b50);
    put16le(&directory, 0x0314);  // made by: Unix, 2.0
    put16le(&directory, 10);
    put16le(&directory, 0x0800);
    put16le(&directory, 0);
    put16le(&directory, DOS_TIME);
    put16le(&directory, DOS_DATE);
    put32le(&directory, crc);
    put32le(&directory, size);
    put32le(&directory, size);
    put16le(&directory, nameLength);
    put16le(&directory, 0);                                         // extra
    put16le(&directory, 0);                                         // comment
    put16le(&directory, 0);                                         // disk
    put16le(&directory, 0);                                         // internal attributes
    // The high 16 bits of the external attributes hold the Unix file type and mode, so 0644
    // becomes 0100644.
    put32le(&directory, (0100000u | (entry.mode & 07777u)) << 16);  // a plain file
    put32le(&directory, offset);
    directory += entry.path;
  }
  // The end record needs the directory's start offset, its size and the entry count. Both count
  // fields cover the whole archive, as it is a single disk.
  const uint32_t directoryOffset = static_cast<uint32_t>(out.size());
  out += directory;
  put32le(&out, 0x06054b50);
  put16le(&out, 0);
  put16le(&out, 0);
  put16le(&out, static_cast<uint32_t>(entries.size()));
  put16le(&out, static_cast<uint32_t>(entries.size()));
  put32le(&out, static_cast<uint32_t>(directory.size()));
  put32le(&out, directoryOffset);
  put16le(&out, 0);
  return out;
}

}  // namespace server
}  // namespace gt
