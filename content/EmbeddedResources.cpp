/*
 * Wraps the generated BinaryData tables so each look-up checks its input first. Null or empty
 * names, unknown names and out-of-range indices give an empty Blob or null instead of reaching the
 * tables.
 */
#include "EmbeddedResources.h"

#include <BinaryData.h>

#include <cstring>

namespace resources
{
Blob named (const char* resourceName)
{
    if (resourceName == nullptr || *resourceName == 0)
        return {};
    int size = 0;
    const char* data = BinaryData::getNamedResource (resourceName, size);
    if (data == nullptr)
        return {};
    return { data, size };
}

const char* originalFilename (const char* resourceName)
{
    return resourceName == nullptr ? nullptr : BinaryData::getNamedResourceOriginalFilename (resourceName);
}

Blob byOriginalFilename (const char* fileName)
{
    if (fileName == nullptr)
        return {};
    // A linear search in table order, so the first resource with that original name wins.
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        if (std::strcmp (BinaryData::originalFilenames[i], fileName) == 0)
            return named (BinaryData::namedResourceList[i]);
    return {};
}

int count() { return BinaryData::namedResourceListSize; }

const char* nameAt (int index)
{
    // Both index look-ups check the range against count before touching the tables.
    return index >= 0 && index < count() ? BinaryData::namedResourceList[index] : nullptr;
}

const char* originalFilenameAt (int index)
{
    return index >= 0 && index < count() ? BinaryData::originalFilenames[index] : nullptr;
}
} // namespace resources
