#pragma once
// What a confined child hands back through its pipe (isolated_call.h), packed and read back by one pair of
// routines: numbers 4 bytes in native order (parent and child are one program), texts and bytes with their length
// first. The reading checks every length against what is left, since the child read hostile bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace confine {

class Packer
{
public:
    void number(std::uint32_t value)
    {
        std::array<std::uint8_t, sizeof value> bytes{};
        std::memcpy(bytes.data(), &value, sizeof value);
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    }
    void bytes(std::span<const std::uint8_t> value)
    {
        number(static_cast<std::uint32_t>(value.size()));
        m_bytes.insert(m_bytes.end(), value.begin(), value.end());
    }
    void text(const std::string& value) { bytes({reinterpret_cast<const std::uint8_t*>(value.data()), value.size()}); }
    void reserve(std::size_t size) { m_bytes.reserve(size); }
    std::size_t size() const { return m_bytes.size(); }
    std::vector<std::uint8_t> take() { return std::move(m_bytes); }

private:
    std::vector<std::uint8_t> m_bytes;
};

class Unpacker
{
public:
    explicit Unpacker(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::optional<std::uint32_t> number()
    {
        std::uint32_t value = 0;
        if (m_bytes.size() - m_at < sizeof value)
            return std::nullopt;
        std::memcpy(&value, m_bytes.data() + m_at, sizeof value);
        m_at += sizeof value;
        return value;
    }
    // A view into the packed bytes.
    std::optional<std::span<const std::uint8_t>> bytes()
    {
        const std::optional<std::uint32_t> length = number();
        if (!length || m_bytes.size() - m_at < *length)
            return std::nullopt;
        const std::span<const std::uint8_t> value = m_bytes.subspan(m_at, *length);
        m_at += *length;
        return value;
    }
    std::optional<std::string> text()
    {
        const std::optional<std::span<const std::uint8_t>> value = bytes();
        if (!value)
            return std::nullopt;
        return std::string(value->begin(), value->end());
    }
    bool atEnd() const { return m_at == m_bytes.size(); }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

} // namespace confine
