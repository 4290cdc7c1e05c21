#pragma once
// The kinds of file a save can write from the 32 × 32 capture.

namespace iconconv {

enum class PictureFormat {
    Icon,   // .ico: the 2238-byte 8-bit icon
    Cursor, // .cur: the same image as a cursor, hot spot (0, 0)
    Bitmap, // .bmp: the capture over its grey, 24 bits, no transparency
};

} // namespace iconconv
