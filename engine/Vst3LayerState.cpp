#include "Vst3LayerState.h"

#include <algorithm>
#include <cstring>

namespace Vst3LayerState
{
namespace
{
std::uint64_t littleEndian64 (const unsigned char* p) noexcept
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

// The framework's value-tree form, read strictly and only as far as the
// private data goes: a zero-terminated type name, a count of properties, each
// a zero-terminated name and a value (its size, a type byte, the bytes), a
// count of children, each a tree. Counts are the framework's compressed ints:
// a byte giving how many little-endian bytes follow (1 to 4), with the top
// bit for a negative value; a zero byte is 0.
class TreeReader
{
public:
    TreeReader (const unsigned char* data, std::size_t size) noexcept : p (data), end (data + size) {}

    // The host bypass of the whole tree; false when it is not a tree the
    // framework could have written.
    bool readRoot (bool& bypass) noexcept
    {
        bypass = false;
        return readTree (0, &bypass) && p == end;
    }

private:
    // The Bypass property of the root only; the framework looks nowhere else.
    // The root's type is the one the framework writes.
    bool readTree (int depth, bool* bypass) noexcept
    {
        if (depth >= maxTreeDepth)
            return false;

        const auto* type = p;
        std::size_t nameSize = 0;
        if (! readName (nameSize))
            return false;
        if (depth == 0 && (nameSize != privateDataTypeSize || std::memcmp (type, privateDataType, privateDataTypeSize) != 0))
            return false;

        int properties = 0;
        if (! readCount (properties) || properties > maxPropertiesPerTree)
            return false;
        for (int i = 0; i < properties; ++i)
        {
            const auto* name = p;
            if (! readName (nameSize))
                return false;
            const bool isBypass = bypass != nullptr && nameSize == 6 && std::memcmp (name, "Bypass", 6) == 0;
            if (! readValue (isBypass ? bypass : nullptr))
                return false;
        }

        int children = 0;
        if (! readCount (children) || children > maxChildrenPerTree)
            return false;
        for (int i = 0; i < children; ++i)
            if (! readTree (depth + 1, nullptr))
                return false;
        return true;
    }

    // A non-empty zero-terminated name inside the data.
    bool readName (std::size_t& nameSize) noexcept
    {
        const auto left = (std::size_t) (end - p);
        const auto* zero = static_cast<const unsigned char*> (std::memchr (p, 0, left < maxNameBytes + 1 ? left : maxNameBytes + 1));
        if (zero == nullptr || zero == p)
            return false;
        nameSize = (std::size_t) (zero - p);
        p = zero + 1;
        return true;
    }

    bool readCount (int& count) noexcept
    {
        if (p == end)
            return false;
        const unsigned sizeByte = *p++;
        if (sizeByte == 0)
        {
            count = 0;
            return true;
        }
        const auto bytes = (std::size_t) (sizeByte & 0x7fu);
        if ((sizeByte & 0x80u) != 0 || bytes > 4 || bytes > (std::size_t) (end - p))
            return false;
        std::uint32_t value = 0;
        for (std::size_t i = bytes; i-- > 0;)
            value = (value << 8) | p[i];
        p += bytes;
        if (value > 0x7fffffffu)
            return false;
        count = (int) value;
        return true;
    }

    // A value: its size (the type byte and what follows), then the type byte.
    // Only the host bypass is interpreted, as the framework turns it into a
    // bool; of other properties only the size is read.
    bool readValue (bool* bypass) noexcept
    {
        int size = 0;
        if (! readCount (size) || size < 1 || (std::size_t) size > (std::size_t) (end - p))
            return false;
        const auto* value = p;
        p += size;
        if (bypass == nullptr)
            return true;

        const auto payload = (std::size_t) size - 1;
        const auto nonZero = [&] {
            for (std::size_t i = 1; i <= payload; ++i)
                if (value[i] != 0)
                    return true;
            return false;
        };
        switch (value[0])
        {
            case 2: *bypass = true; return payload == 0;                    // true
            case 3: *bypass = false; return payload == 0;                   // false
            case 1: *bypass = nonZero(); return payload == 4;               // int
            case 6: *bypass = nonZero(); return payload == 8;               // 64-bit int
            case 4:                                                         // double
            {
                if (payload != 8)
                    return false;
                double d = 0.0;
                std::memcpy (&d, value + 1, 8);
                *bypass = d != 0.0;
                return true;
            }
            default: return false; // texts, arrays, binary, void: not the framework's bypass
        }
    }

    const unsigned char* p;
    const unsigned char* const end;
};
} // namespace

HostBypass readPrivateData (const unsigned char* data, std::size_t size) noexcept
{
    if (data == nullptr || size == 0 || size > maxPrivateDataBytes)
        return HostBypass::unchanged;
    bool bypass = false;
    if (! TreeReader (data, size).readRoot (bypass))
        return HostBypass::unchanged;
    return bypass ? HostBypass::on : HostBypass::off;
}

Split split (const void* data, std::size_t size) noexcept
{
    Split result;
    const auto* bytes = static_cast<const unsigned char*> (data);
    if (bytes == nullptr || size < markSize || std::memcmp (bytes + size - markSize, mark, markSize) != 0)
    {
        result.pluginStateBytes = bytes != nullptr ? size : 0;
        return result;
    }

    // The mark ends the state: its size and framing must fit inside.
    if (size < framingSize)
    {
        result.trailer = Trailer::damaged;
        return result;
    }
    const auto privateSize = littleEndian64 (bytes + size - markSize - 8);
    if (privateSize > size - framingSize)
    {
        result.trailer = Trailer::damaged;
        return result;
    }

    result.trailer = Trailer::present;
    result.pluginStateBytes = size - framingSize - (std::size_t) privateSize;

    // The private data is read only behind the 8 zero bytes the framework
    // writes in front of it.
    const auto* zeros = bytes + result.pluginStateBytes;
    const bool zerosInFront = std::all_of (zeros, zeros + 8, [] (unsigned char b) { return b == 0; });
    if (privateSize > 0 && zerosInFront)
        result.hostBypass = readPrivateData (zeros + 8, (std::size_t) privateSize);
    return result;
}
} // namespace Vst3LayerState
