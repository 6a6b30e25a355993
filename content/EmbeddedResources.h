// Look-ups into the embedded resources that are safe for any input.
#pragma once

#include <cstddef>

namespace resources
{
struct Blob
{
    const char* data = nullptr;
    int size = 0;
    explicit operator bool() const { return data != nullptr && size > 0; }
};

// The resource with this resource name (e.g. "Default_kex"); empty for a null,
// empty or unknown name.
Blob named (const char* resourceName);

// The original file name of the resource with exactly this resource name;
// null for a null or unknown name.
const char* originalFilename (const char* resourceName);

// The resource whose original file name is exactly fileName (case-sensitive),
// as the table of resources lists them; empty when there is none.
Blob byOriginalFilename (const char* fileName);

int count();
const char* nameAt (int index);
const char* originalFilenameAt (int index);
} // namespace resources
