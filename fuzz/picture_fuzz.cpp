// Feeds one input to a picture-file reader through the entry point the editor imports with:
// FUZZ_KIND picks BMP, PNG or TGA.
// fuzz kinds: bmp png tga
#include "Bitmap.h"
#include "FuzzSupport.h"
#include "ImageLoad.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
#if FUZZ_KIND == 0
    const uint8_t Kind = IMAGE_BMP;
    const char* Name = "a.bmp";
#elif FUZZ_KIND == 1
    const uint8_t Kind = IMAGE_PNG;
    const char* Name = "a.png";
#else
    const uint8_t Kind = IMAGE_TGA;
    const char* Name = "a.tga";
#endif
    const std::string Path = fuzz::Put(Name, Data, Size);
    TBitmap Bitmap;
    try {
        if (LoadImageFile(Path, Bitmap, Kind)) {
            // A loaded picture is whole: every row can be read.
            volatile uint8_t Sum = 0;
            for (int Y = 0; Y < Bitmap.Height(); ++Y)
                Sum = uint8_t(Sum + Bitmap.ScanLine(Y)[Bitmap.WidthBytes() - 1]);
            (void)Sum;
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
