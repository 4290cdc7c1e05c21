#pragma once
// Little-endian fields of Windows file formats (and PNG's big-endian ones), read out of a buffer that the caller has
// already sized: the readers of iconformat/byte_order.h, where an offset whose field does not fit yields 0.

#include "iconformat/byte_order.h"

namespace iconread::detail {

using iconformat::I32;
using iconformat::U16;
using iconformat::U32;
using iconformat::U32BigEndian;
using iconformat::U8;

} // namespace iconread::detail
