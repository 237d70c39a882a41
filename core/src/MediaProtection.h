#pragma once
// Whether a music file is protected content, read from its container's
// header alone: an ASF header holding a content-encryption object, or an MP4
// sample entry holding a protection-scheme box ("sinf"). Only the header is
// read, never the media data, and only up to fixed bounds; a header whose
// sizes are 0, overlap or run past the end marks nothing.
#include <cstddef>
#include <cstdint>

#include "olvo/cstring.h"

namespace olvo::core {

bool IsProtectedContent(const CString& path);

// The same rules on bytes in memory: a whole ASF header object, and the
// payload of an MP4 "moov" box.
bool AsfHeaderIsProtected(const uint8_t* header, size_t size);
bool MovieBoxIsProtected(const uint8_t* payload, size_t size);

}  // namespace olvo::core
