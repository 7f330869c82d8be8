// The key-value store's files: compact binary encoding, zlib at best compression, lower-case hex,
// written through a temporary file and a rename so that a crash never leaves half a file.
#include "webui/store.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <system_error>

namespace webui {

// Encodes values into a byte sequence, decodes them back, and keeps such sequences as one file per
// key in a folder. ByteWriter and ByteReader mirror each other call for call: nothing in the bytes
// names a type, so a reader must ask for values in the order they were written. A write passes its
// bytes through encode_file_text into a temporary file that is then renamed to the key; a read
// goes through read_regular_file and decode_file_text. Opening a store first clears temporaries
// left by writers that are gone.
void ByteWriter::u8(std::uint8_t v) {
    bytes_.push_back(v);
}
void ByteWriter::boolean(bool v) {
    bytes_.push_back(v ? 1 : 0);
}
// Seven bits per byte, lowest group first, with the top bit set on every byte but the last. 300
// becomes 0xac 0x02: its low seven bits are 0x2c, plus the continuation bit, and 300 >> 7 leaves
// 2.
void ByteWriter::varint(std::uint64_t v) {
    while (v >= 0x80) {
        bytes_.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    bytes_.push_back(static_cast<std::uint8_t>(v));
}
// Interleaves the signs so that small negatives stay short as varints: 0, -1, 1, -2 become 0, 1,
// 2, 3. The right shift spreads the sign over all bits, so a negative flips every bit of the
// doubled value. The doubling is done unsigned, where overflow is defined.
void ByteWriter::zigzag32(std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    varint((u << 1) ^ static_cast<std::uint32_t>(v >> 31));
}
void ByteWriter::zigzag64(std::int64_t v) {
    auto u = static_cast<std::uint64_t>(v);
    varint((u << 1) ^ static_cast<std::uint64_t>(v >> 63));
}
// The bit pattern goes out lowest byte first by shifting, so the bytes do not depend on the
// machine's byte order, and NaN payloads and negative zero are kept.
void ByteWriter::f32(float v) {
    auto bits = std::bit_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}
void ByteWriter::f64(double v) {
    auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}
// The length prefix counts bytes, not characters, so embedded zeros survive and no terminator is
// written.
void ByteWriter::string(std::string_view v) {
    varint(v.size());
    bytes_.insert(bytes_.end(), v.begin(), v.end());
}

std::optional<std::uint8_t> ByteReader::u8() {
    if (failed_ || pos_ >= bytes_.size()) return fail<std::uint8_t>();
    return bytes_[pos_++];
}
// Bytes other than 0 and 1 are refused rather than read as true, matching what the writer
// produces.
std::optional<bool> ByteReader::boolean() {
    auto b = u8();
    if (!b || *b > 1) return fail<bool>();
    return *b == 1;
}
// Rebuilds the value from the lowest group up. Padded forms are accepted too: 0x80 0x00 reads as
// 0, though the writer emits a single byte for it.
std::optional<std::uint64_t> ByteReader::varint() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        auto b = u8();
        if (!b) return std::nullopt;
        // The tenth byte holds only the top bit; anything above it does not fit 64 bits.
        if (shift == 63 && (*b & 0x7e) != 0) return fail<std::uint64_t>();
        v |= static_cast<std::uint64_t>(*b & 0x7f) << shift;
        if ((*b & 0x80) == 0) return v;
    }
    // Reached when the tenth byte still has its continuation bit set.
    return fail<std::uint64_t>();
}
// The range check comes before the narrowing, which would otherwise turn an oversized varint into
// some unrelated number.
std::optional<std::int32_t> ByteReader::zigzag32() {
    auto u = varint();
    if (!u || *u > 0xffffffffULL) return fail<std::int32_t>();
    auto v = static_cast<std::uint32_t>(*u);
    // The low bit is the sign: negating it gives all ones or zero. For 3, 1 ^ 0xffffffff is
    // 0xfffffffe, which is -2.
    return static_cast<std::int32_t>((v >> 1) ^ (~(v & 1) + 1));
}
std::optional<std::int64_t> ByteReader::zigzag64() {
    auto u = varint();
    if (!u) return std::nullopt;
    return static_cast<std::int64_t>((*u >> 1) ^ (~(*u & 1) + 1));
}
std::optional<float> ByteReader::f32() {
    // pos_ stays at or below the size, so the subtraction cannot wrap; adding 4 to pos_ instead
    // would need its own overflow check.
    if (failed_ || bytes_.size() - pos_ < 4) return fail<float>();
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(bytes_[pos_++]) << (8 * i);
    return std::bit_cast<float>(bits);
}
std::optional<double> ByteReader::f64() {
    if (failed_ || bytes_.size() - pos_ < 8) return fail<double>();
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(bytes_[pos_++]) << (8 * i);
    return std::bit_cast<double>(bits);
}
std::optional<std::string> ByteReader::string() {
    auto n = varint();
    // The length comes from the data, so it is compared with the bytes left before anything is
    // allocated or copied.
    if (!n || *n > bytes_.size() - pos_) return fail<std::string>();
    std::string s(reinterpret_cast<const char*>(bytes_.data() + pos_), static_cast<std::size_t>(*n));
    pos_ += static_cast<std::size_t>(*n);
    return s;
}

// Two hex digits for each byte that zlib could need at worst for the longest value. Both the
// reading and the decoding limits rest on this number.
std::size_t max_file_text_bytes() noexcept {
    return 2 * static_cast<std::size_t>(compressBound(static_cast<uLong>(max_value_bytes)));
}

// An empty result means that compression failed. It cannot be mistaken for an empty value, because
// zlib's header and checksum make even that a non-empty text.
std::string encode_file_text(std::span<const std::uint8_t> bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    Bytes packed(size);
    if (compress2(packed.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION) !=
        Z_OK) {
        return {};
    }
    // compress2 has replaced the bound in size with the length really used, so the rest of packed
    // is ignored from here on.
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (uLongf i = 0; i < size; ++i) {
        text += digits[packed[i] >> 4];
        text += digits[packed[i] & 0xf];
    }
    return text;
}

namespace {
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

// Yields the value only if the whole text is one complete zlib stream within the size limit;
// everything else gives nullopt. Upper-case hex is accepted as well.
std::optional<Bytes> decode_file_text(std::string_view text) {
    if (text.size() % 2 != 0 || text.empty() || text.size() > max_file_text_bytes()) return std::nullopt;
    Bytes packed(text.size() / 2);
    for (std::size_t i = 0; i < packed.size(); ++i) {
        int hi = hex_value(text[2 * i]);
        int lo = hex_value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        packed[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    z_stream zs{};
    // The returns above come before this call and have no zlib state to free; from here on, each
    // path must reach inflateEnd.
    if (inflateInit(&zs) != Z_OK) return std::nullopt;
    zs.next_in = packed.data();
    zs.avail_in = static_cast<uInt>(packed.size());
    Bytes out;
    std::uint8_t buffer[4096];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = buffer;
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        // avail_out is the unused part of the buffer, so the difference is what this round
        // produced.
        out.insert(out.end(), buffer, buffer + (sizeof buffer - zs.avail_out));
        // Checked after each chunk, so out outgrows the limit by at most one buffer before the
        // loop stops, however far the input would expand.
        if (out.size() > max_value_bytes) {
            rc = Z_BUF_ERROR;  // expands past any value we write: damaged or hostile
            break;
        }
        // A full buffer may still have output pending inside zlib although the input is used up,
        // so only a partly filled one proves that the stream is cut short.
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
            rc = Z_DATA_ERROR;  // input ended before the stream did
        }
    }
    // Bytes left after the end of the stream also make the file invalid.
    bool whole = rc == Z_STREAM_END && zs.avail_in == 0;
    inflateEnd(&zs);
    if (!whole) return std::nullopt;
    return out;
}

std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    // Anything else could block the opening or the reading thread (a FIFO nobody writes) or never
    // end (a device); refused before it is opened, and again after, should it have been swapped.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // O_NONBLOCK keeps the open from waiting if a FIFO has taken the path since the check, and
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // Reserves the full max_bytes up front and trims it to the bytes read at the end. A longer
        // file is cut at max_bytes without any sign, so a caller that must notice asks for one
        // byte more.
        text.emplace(max_bytes, '\0');
        std::size_t done = 0;
        while (done < max_bytes) {
            ssize_t n = ::read(fd, text->data() + done, max_bytes - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                text.reset();
                break;
            }
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        if (text) text->resize(done);
    }
    ::close(fd);
    return text;
}

KeyValueStore::KeyValueStore(std::filesystem::path folder) : folder_(std::move(folder)) {
    remove_stale_temporaries();
}

namespace {
constexpr std::string_view temporary_prefix = ".tmp-";

// The writer named in a temporary file's name (".tmp-<key>-<pid>-<random>"); none when it names none.
std::optional<pid_t> temporary_writer(std::string_view name) {
    if (!name.starts_with(temporary_prefix)) return std::nullopt;
    name.remove_prefix(temporary_prefix.size());
    auto digits = [](std::string_view t) {
        return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
    };
    // Parsed from the right, because a key may contain dashes itself: ".tmp-a-b-123-456" has the
    // key "a-b", the pid 123 and the random part 456.
    auto last = name.rfind('-');
    if (last == std::string_view::npos || !digits(name.substr(last + 1))) return std::nullopt;
    name = name.substr(0, last);
    auto before = name.rfind('-');
    if (before == std::string_view::npos || before == 0) return std::nullopt;
    auto pid = name.substr(before + 1);
    // Nine digits fit a 32-bit pid, so neither stol nor the cast can overflow.
    if (!digits(pid) || pid.size() > 9) return std::nullopt;
    return static_cast<pid_t>(std::stol(std::string(pid)));
}

// Signal 0 delivers nothing and only tests for existence; EPERM means that the process exists but
// belongs to someone else. Zero and negative numbers would address process groups, so they are
// ruled out first.
bool process_alive(pid_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}
}  // namespace

void KeyValueStore::remove_stale_temporaries() const {
    std::error_code ec;
    const auto now = std::filesystem::file_time_type::clock::now();
    // A folder that does not exist yet gives an empty iteration here; write() creates it when
    // needed.
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
        const auto name = entry.path().filename().string();
        if (!name.starts_with(temporary_prefix) || !entry.is_regular_file(ec)) continue;
        auto writer = temporary_writer(name);
        auto written = std::filesystem::last_write_time(entry.path(), ec);
        // If the time cannot be read, the file does not count as old, and only a dead writer can
        // get it removed.
        const bool old = !ec && now - written > stale_temporary_age;
        // A writer's number can come back to another process: then only the age tells.
        if ((writer && !process_alive(*writer)) || old) std::filesystem::remove(entry.path(), ec);
    }
}

// XDG_CONFIG_HOME counts only as an absolute path; otherwise HOME=/home/u with the name "app"
// gives /home/u/.config/app. Nothing is created here.
std::optional<std::filesystem::path> KeyValueStore::user_folder(std::string_view folder_name) {
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        base = std::filesystem::path(home) / ".config";
    } else {
        return std::nullopt;
    }
    return base / std::string(folder_name);
}

// A key is used directly as a file name, so separators and the dot names, which would lead out of
// the folder, are refused. The temporary prefix is refused because cleaning up could delete such a
// value.
bool KeyValueStore::valid_key(std::string_view key) {
    if (key.empty() || key == "." || key == ".." || key.starts_with(".tmp-")) return false;
    for (char c : key) {
        if (c == '/' || c == '\0' || c == '\\') return false;
    }
    return true;
}

// An invalid key, a missing file and damaged contents all come back as nullopt, so the caller
// cannot tell them apart.
std::optional<Bytes> KeyValueStore::read(std::string_view key) const {
    if (!valid_key(key)) return std::nullopt;
    // One byte past the longest text tells an oversized file without reading all of it.
    auto text = read_regular_file(folder_ / std::string(key), max_file_text_bytes() + 1);
    if (!text) return std::nullopt;
    return decode_file_text(*text);
}

quor::Result<void, std::string> KeyValueStore::write(std::string_view key,
                                                     std::span<const std::uint8_t> bytes) const {
    if (!valid_key(key)) return quor::Err{std::string("invalid key: ") + std::string(key)};
    // decode_file_text refuses anything longer, so a larger value would be stored but could not be
    // read back.
    if (bytes.size() > max_value_bytes)
        return quor::Err{"value too long: " + std::to_string(bytes.size()) + " bytes"};
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec) return quor::Err{"cannot create " + folder_.string() + ": " + ec.message()};
    std::string text = encode_file_text(bytes);
    if (text.empty()) return quor::Err{std::string("compression failed")};
    std::random_device rd;
    // The writer's number lets a later opening tell a live write's file from a killed one's.
    auto temp = folder_ / (std::string(temporary_prefix) + std::string(key) + "-" +
                           std::to_string(::getpid()) + "-" + std::to_string(rd()));
    {
        // Flushed to the disk before the rename, so the new name never points at half a file.
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return quor::Err{"cannot create " + temp.string()};
        std::size_t done = 0;
        bool ok = true;
        while (done < text.size()) {
            // One call may take only part of the text, so the loop goes on from done until all of
            // it is written.
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        if (ok && ::fsync(fd) != 0) ok = false;
        // Closes after a failed write too, and counts an error reported only at closing as a
        // failed write.
        if (::close(fd) != 0) ok = false;
        if (!ok) {
            std::filesystem::remove(temp, ec);
            return quor::Err{"cannot write " + temp.string()};
        }
    }
    // The temporary lies in the same folder, hence normally on the same file system, where a
    // rename replaces the old file in one step: a reader opens either the old value or the new
    // one.
    std::filesystem::rename(temp, folder_ / std::string(key), ec);
    if (ec) {
        // A separate code, so that removing the temporary does not overwrite the rename's error
        // before it is reported.
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return quor::Err{"cannot replace " + (folder_ / std::string(key)).string() + ": " + ec.message()};
    }
    return {};
}

}  // namespace webui
