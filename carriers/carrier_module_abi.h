#pragma once
/* The interface of the carriers' module (icon-extractor-carriers.so, carriers/module/), the one place that links the
 * libraries we do not own: libXcursor, libsquashfs, and libmsi with GLib and libgsf below it. The program opens it
 * when it first reads a file of theirs (carrier_module.h), so that a start that never meets an X cursor, an AppImage
 * or an installer loads none of them. Plain C over buffers and callbacks: nothing of one side's C++ crosses into the
 * other, and a module of another build is told apart by its interface text before any other symbol is looked up.
 * Every call runs in a confined child (confine/isolated_call.h) and hands what it found to a callback before it
 * returns; bytes passed to a callback are the caller's only during the call. A callback must not throw. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What iconextractor_carriers_interface answers; changed with every change of what this header describes. */
#define ICONEXTRACTOR_CARRIERS_INTERFACE "icon-extractor-carriers 1"

/* Takes bytes the module found. */
typedef void IconExtractorTakeBytes(void* context, const uint8_t* bytes, size_t size);
/* Takes a file found inside another: its name and its bytes. */
typedef void IconExtractorTakeNamedBytes(void* context, const char* name, size_t nameSize, const uint8_t* bytes,
                                         size_t size);

/* The caller's file, read a piece at a time: Read fills `out` with `size` bytes from `offset`, and answers 0 when
 * they are not wholly inside the file's `Size` bytes or the read failed, 1 else. */
struct IconExtractorFile
{
    uint64_t Size;
    int (*Read)(void* context, uint64_t offset, uint8_t* out, size_t size);
    void* Context;
};

/* The icon name a launcher's whole text gives (its [Desktop Entry]'s Icon=), handed to `take`; nothing taken when it
 * gives none. */
typedef void IconExtractorLauncherIcon(void* context, const char* text, size_t size, IconExtractorTakeBytes* take,
                                       void* takeContext);

struct IconExtractorCarriers
{
    /* The first image of each nominal size of the X cursor `bytes` holds, packed as x_cursor.h's
     * UnpackFirstImages reads them (libXcursor); nothing taken when there is none. */
    void (*XCursorFirstImages)(const uint8_t* bytes, size_t size, IconExtractorTakeBytes* take, void* context);
    /* The icon of the SquashFS image that starts at `imageOffset` of `file` (libsquashfs): its .DirIcon, else the
     * picture its top-level launcher names, read by `launcherIcon`. */
    void (*SquashfsImageIcon)(const struct IconExtractorFile* file, uint64_t imageOffset,
                              IconExtractorLauncherIcon* launcherIcon, void* launcherContext,
                              IconExtractorTakeNamedBytes* take, void* takeContext);
    /* The product icon of the Windows Installer package at `path`, which libmsi opens by name. */
    void (*InstallerProductIcon)(const char* path, IconExtractorTakeNamedBytes* take, void* context);
};

/* The module's two symbols: its interface text, looked up and compared first, then its calls. */
const char* iconextractor_carriers_interface(void);
const struct IconExtractorCarriers* iconextractor_carriers(void);

#ifdef __cplusplus
}
#endif
