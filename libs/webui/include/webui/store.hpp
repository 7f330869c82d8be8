// The persisted key-value store: one file per key in the app's data folder, each holding the
// lower-case hex of a best-compression zlib stream of the value's compact binary encoding.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace webui {

using Bytes = std::vector<std::uint8_t>;

/// Writes the compact binary encoding: variable-length integers (7 bits a byte, least
/// significant first), zig-zag signed integers, length-prefixed texts, little-endian floats.
class ByteWriter {
  public:
    void u8(std::uint8_t v);
    void boolean(bool v);
    void varint(std::uint64_t v);
    /// Zig-zag form of a 32-bit signed integer, then a varint.
    void zigzag32(std::int32_t v);
    void zigzag64(std::int64_t v);
    void f32(float v);
    void f64(double v);
    /// Byte length as a varint, then the bytes.
    void string(std::string_view v);
    [[nodiscard]] const Bytes& bytes() const noexcept { return bytes_; }
    [[nodiscard]] Bytes take() noexcept { return std::move(bytes_); }

  private:
    Bytes bytes_;
};

/// Reads what `ByteWriter` wrote. The first read that finds the bytes malformed or run out fails
/// the reader: it and every later read are none.
class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::optional<std::uint8_t> u8();
    /// Only 0 or 1.
    std::optional<bool> boolean();
    std::optional<std::uint64_t> varint();
    std::optional<std::int32_t> zigzag32();
    std::optional<std::int64_t> zigzag64();
    std::optional<float> f32();
    std::optional<double> f64();
    std::optional<std::string> string();
    /// No read has failed.
    [[nodiscard]] bool ok() const noexcept { return !failed_; }
    /// No read has failed and every byte was read.
    [[nodiscard]] bool at_end() const noexcept { return !failed_ && pos_ == bytes_.size(); }

  private:
    template <class T>
    std::optional<T> fail() noexcept {
        failed_ = true;
        return std::nullopt;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

/// The largest value the store keeps, in encoded bytes: a stored record is a few hundred bytes, so
/// this leaves room for long names while a damaged or hostile file cannot expand past it.
inline constexpr std::size_t max_value_bytes = 64 * 1024;
/// The longest file text of a value of at most `max_value_bytes` (hex of a zlib stream).
[[nodiscard]] std::size_t max_file_text_bytes() noexcept;

/// The file text of `bytes`: hex of a zlib stream at best compression, no line break.
[[nodiscard]] std::string encode_file_text(std::span<const std::uint8_t> bytes);
/// The bytes of a file text; none when the hex or the zlib stream is bad, or when the text or the
/// expanded bytes are longer than a value can be.
[[nodiscard]] std::optional<Bytes> decode_file_text(std::string_view text);

/// The first `max_bytes` bytes of the regular file at `path` (a link is followed); none when it is
/// missing or unreadable, or is not a regular file: a FIFO, device, socket or folder is refused
/// without being waited on.
[[nodiscard]] std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                                           std::size_t max_bytes);

/// How a value type is stored: specialise with
/// `static void encode(const T&, ByteWriter&)` and `static std::optional<T> decode(ByteReader&)`.
template <class T>
struct StoreCodec;

/// A temporary file of a write older than this is taken as left by a killed one, whatever it names
/// as its writer: a write holds its file for milliseconds.
inline constexpr std::chrono::minutes stale_temporary_age{10};

/// Files of one folder, one per key. Keys are plain file names (no separators, not "." or "..").
/// A write goes through ".tmp-<key>-<writer's pid>-<random>" in the same folder.
class KeyValueStore {
  public:
    /// Opening a store removes the temporary files that killed writes left in its folder: those whose
    /// writer has ended, and those older than `stale_temporary_age`. A live writer's stay.
    explicit KeyValueStore(std::filesystem::path folder);

    /// The folder `folder_name` in the user's configuration directory ($XDG_CONFIG_HOME when it is
    /// an absolute path, else ~/.config); none without either.
    [[nodiscard]] static std::optional<std::filesystem::path> user_folder(std::string_view folder_name);
    [[nodiscard]] const std::filesystem::path& folder() const noexcept { return folder_; }

    /// The stored bytes; none when there is no regular file or its text does not decode (a file
    /// longer than `max_file_text_bytes()` is not read past that).
    [[nodiscard]] std::optional<Bytes> read(std::string_view key) const;
    /// Replaces the key's file: writes a temporary file in the same folder and renames it over the
    /// old one (the folder is made with its parents when missing). Values longer than
    /// `max_value_bytes` are refused.
    quor::Result<void, std::string> write(std::string_view key, std::span<const std::uint8_t> bytes) const;

    template <class T>
    [[nodiscard]] std::optional<T> get(std::string_view key) const {
        auto bytes = read(key);
        if (!bytes) return std::nullopt;
        ByteReader reader(*bytes);
        auto value = StoreCodec<T>::decode(reader);
        if (!value || !reader.at_end()) return std::nullopt;
        return value;
    }
    template <class T>
    quor::Result<void, std::string> put(std::string_view key, const T& value) const {
        ByteWriter writer;
        StoreCodec<T>::encode(value, writer);
        return write(key, writer.bytes());
    }

    /// A key that is safe as a file name.
    [[nodiscard]] static bool valid_key(std::string_view key);

  private:
    void remove_stale_temporaries() const;

    std::filesystem::path folder_;
};

/// Optional values: one presence byte (0 none, 1 present) then the value.
template <class T>
struct StoreCodec<std::optional<T>> {
    static void encode(const std::optional<T>& v, ByteWriter& w) {
        w.u8(v ? 1 : 0);
        if (v) StoreCodec<T>::encode(*v, w);
    }
    static std::optional<std::optional<T>> decode(ByteReader& r) {
        auto present = r.u8();
        if (!present || *present > 1) return std::nullopt;
        if (*present == 0) return std::optional<T>{};
        auto value = StoreCodec<T>::decode(r);
        if (!value) return std::nullopt;
        return std::optional<T>(std::move(*value));
    }
};

template <>
struct StoreCodec<std::string> {
    static void encode(const std::string& v, ByteWriter& w) { w.string(v); }
    static std::optional<std::string> decode(ByteReader& r) { return r.string(); }
};

}  // namespace webui
