// TPngImage over libpng. libpng reports errors by longjmp, so every libpng call runs in a
// small function that arms setjmp and holds no C++ object with a destructor; the callbacks
// catch their own exceptions and turn them into png_error. The C++ callers turn a failed
// step into EPngError, and the owners below free libpng's structures on every exit.
#include "PngImage.h"
#include "SafeSave.h"
#include "Streams.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>

namespace {

// Largest ancillary chunk libpng may allocate while reading (text, ICC profiles).
constexpr png_alloc_size_t MaxChunkBytes = 8 * 1024 * 1024;

// Accepts only the five colour types TPngImage stores; DecodePng and the constructor refuse any
// other.
bool ValidColorType(int ColorType) {
    return ColorType == COLOR_GRAYSCALE || ColorType == COLOR_RGB || ColorType == COLOR_PALETTE ||
           ColorType == COLOR_GRAYSCALEALPHA || ColorType == COLOR_RGBALPHA;
}

// Colour bytes per pixel without alpha, which lives in its own plane: 3 for RGB and RGB with
// alpha, 1 for a grey value or a palette index.
int ColorBytesOf(int ColorType) {
    return (ColorType == COLOR_RGB || ColorType == COLOR_RGBALPHA) ? 3 : 1;
}

// Where libpng reads from: memory, or a file read as libpng asks.
struct TPngInput {
    // A non-null File selects reading from the stream; otherwise Data holds Size bytes and Pos
    // counts how many have been handed out.
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    size_t Pos = 0;
    TFileStream* File = nullptr;
};

// State shared with the callbacks; Message holds libpng's error text (no allocation, so
// the error callback cannot throw).
struct TPngContext {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    // The buffer has a fixed size so ErrorFn never allocates; snprintf cuts longer libpng text to
    // 199 characters.
    char Message[200] = "";
};

// Stores the text, then jumps back to the setjmp armed by the step now running, which returns
// false; control does not come back to libpng.
void ErrorFn(png_structp Png, png_const_charp Text) {
    auto* C = static_cast<TPngContext*>(png_get_error_ptr(Png));
    if (C) std::snprintf(C->Message, sizeof C->Message, "%s", Text ? Text : "libpng error");
    png_longjmp(Png, 1);
}

// Warnings are dropped; only errors stop a read or a write.
void WarningFn(png_structp, png_const_charp) {}

// Any C++ exception from the stream is caught here, because it must not unwind through libpng's C
// frames, and becomes png_error. Comparing Count with Size - Pos cannot overflow, as Pos never
// passes Size.
void ReadFn(png_structp Png, png_bytep Buffer, size_t Count) {
    auto* In = static_cast<TPngInput*>(png_get_io_ptr(Png));
    bool Ok = false;
    if (In->File) {
        try {
            In->File->ReadBuffer(Buffer, Count);
            Ok = true;
        } catch (...) {
        }
    } else if (Count <= In->Size - In->Pos) {
        std::memcpy(Buffer, In->Data + In->Pos, Count);
        In->Pos += Count;
        Ok = true;
    }
    if (!Ok) png_error(Png, "the PNG data end early");
}

// Appends libpng's output to the vector; a failed allocation becomes png_error, for the same
// reason as in ReadFn.
void WriteFn(png_structp Png, png_bytep Buffer, size_t Count) {
    auto* Out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(Png));
    bool Ok = false;
    try {
        Out->insert(Out->end(), Buffer, Buffer + Count);
        Ok = true;
    } catch (...) {
    }
    if (!Ok) png_error(Png, "out of memory");
}

// There is nothing to flush, as the output is a vector in memory.
void FlushFn(png_structp) {}

class TPngReadOwner {
public:
    // Registers C as the error pointer so ErrorFn can fill C.Message; the destructor frees the
    // read and info structs whether DecodePng returns or throws.
    explicit TPngReadOwner(TPngContext& C) : FC(C) {
        C.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &C, ErrorFn, WarningFn);
        if (C.Png) C.Info = png_create_info_struct(C.Png);
        if (!C.Png || !C.Info) throw EPngError("Cannot start the PNG reader");
    }
    // Info may still be null, and libpng is then given no info pointer.
    ~TPngReadOwner() { png_destroy_read_struct(&FC.Png, FC.Info ? &FC.Info : nullptr, nullptr); }

private:
    TPngContext& FC;
};

class TPngWriteOwner {
public:
    // Same pattern as the reader, used by SaveToMemory.
    explicit TPngWriteOwner(TPngContext& C) : FC(C) {
        C.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &C, ErrorFn, WarningFn);
        if (C.Png) C.Info = png_create_info_struct(C.Png);
        if (!C.Png || !C.Info) throw EPngError("Cannot start the PNG writer");
    }
    ~TPngWriteOwner() { png_destroy_write_struct(&FC.Png, FC.Info ? &FC.Info : nullptr); }

private:
    TPngContext& FC;
};

// What the header says once the transforms are set.
struct TPngHeader {
    // Width and Height come from the file header; the File fields describe the stored samples and
    // feed the size plausibility check.
    png_uint_32 Width = 0, Height = 0;
    int FileColorType = 0, FileBitDepth = 0, FileChannels = 0;
    int ColorType = 0; // after the transforms
    int Channels = 0;
    int Passes = 1;
    size_t RowBytes = 0;
    // Palette and Trans point into libpng's info struct and are used only while the read owner
    // lives.
    png_colorp Palette = nullptr;
    int PaletteCount = 0;
    png_bytep Trans = nullptr;
    int TransCount = 0;
};

// The libpng steps. Each returns false after a libpng error (the text is in C.Message).
bool ReadHeaderStep(TPngContext& C, TPngInput& In, TPngHeader& H) {
    // setjmp returns nonzero when ErrorFn jumps back after any libpng error inside this function;
    // no object with a destructor lives here, since the jump would skip it.
    if (setjmp(png_jmpbuf(C.Png))) return false;
    png_set_read_fn(C.Png, &In, ReadFn);
    // The limits are set before png_read_info, so libpng refuses an oversized header or a large
    // ancillary chunk before reading on.
    png_set_user_limits(C.Png, MaxPictureSide, MaxPictureSide);
    png_set_chunk_malloc_max(C.Png, MaxChunkBytes);
    png_read_info(C.Png, C.Info);
    int BitDepth, ColorType, Interlace;
    png_get_IHDR(C.Png, C.Info, &H.Width, &H.Height, &BitDepth, &ColorType, &Interlace, nullptr,
                 nullptr);
    H.FileColorType = ColorType;
    H.FileBitDepth = BitDepth;
    H.FileChannels = png_get_channels(C.Png, C.Info);
    // Every path ends with 8-bit samples: 16-bit samples are cut to 8, low-depth grey is widened,
    // and low-depth palette indices are unpacked to one per byte.
    if (BitDepth == 16) png_set_strip_16(C.Png);
    if (ColorType == PNG_COLOR_TYPE_PALETTE) {
        if (BitDepth < 8) png_set_packing(C.Png); // one index per byte, values kept
        // A palette picture keeps its palette and its transparency table rather than being
        // expanded to colour.
        png_get_PLTE(C.Png, C.Info, &H.Palette, &H.PaletteCount);
        if (png_get_valid(C.Png, C.Info, PNG_INFO_tRNS))
            png_get_tRNS(C.Png, C.Info, &H.Trans, &H.TransCount, nullptr);
    } else {
        if (ColorType == PNG_COLOR_TYPE_GRAY && BitDepth < 8) png_set_expand_gray_1_2_4_to_8(C.Png);
        // A transparent colour of a grey or RGB picture becomes an alpha channel.
        if (png_get_valid(C.Png, C.Info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(C.Png);
        // Colour samples are asked for in blue, green, red order, the order of the picture's rows
        // and of TRGBQuad.
        if (ColorType & PNG_COLOR_MASK_COLOR) png_set_bgr(C.Png);
    }
    // This must come before png_read_update_info; Passes is 7 for an Adam7 interlaced file and 1
    // otherwise.
    H.Passes = png_set_interlace_handling(C.Png);
    png_read_update_info(C.Png, C.Info);
    H.ColorType = png_get_color_type(C.Png, C.Info);
    H.Channels = png_get_channels(C.Png, C.Info);
    H.RowBytes = png_get_rowbytes(C.Png, C.Info);
    // Checked after the update, so a transform combination that leaves another depth is refused
    // through the usual error path.
    if (png_get_bit_depth(C.Png, C.Info) != 8) png_error(C.Png, "unexpected sample depth");
    return true;
}

bool ReadImageStep(TPngContext& C, png_bytepp Rows) {
    // png_read_image runs all interlace passes itself, so each row is filled whole.
    if (setjmp(png_jmpbuf(C.Png))) return false;
    png_read_image(C.Png, Rows);
    return true;
}

bool ReadRowStep(TPngContext& C, png_bytep Row) {
    // Reads one row; DecodePng uses this only for files with a single pass.
    if (setjmp(png_jmpbuf(C.Png))) return false;
    png_read_row(C.Png, Row, nullptr);
    return true;
}

bool ReadEndStep(TPngContext& C) {
    // Reads the chunks after the image data, so damage there still fails the load.
    if (setjmp(png_jmpbuf(C.Png))) return false;
    png_read_end(C.Png, nullptr);
    return true;
}

// A PNG that cannot be read, with its kind and the picture's size when known.
[[noreturn]] void PngFail(TErrorKind Kind, std::string What, int64_t Width = 0,
                          int64_t Height = 0) {
    // Width and Height travel in the error info for size errors; they stay 0 otherwise.
    TErrorInfo I = MakeErrorInfo(Kind, std::move(What));
    I.Width = Width;
    I.Height = Height;
    throw EPngError(std::move(I));
}

[[noreturn]] void ReadFailed(const TPngContext& C) {
    PngFail(TErrorKind::PictureDamaged,
            std::string("Damaged or unsupported PNG file: ") + C.Message);
}

// Splits interleaved colour+alpha samples into the colour and alpha rows.
void SplitAlpha(const uint8_t* Src, int Width, int ColorBytes, uint8_t* Color, uint8_t* Alpha) {
    // With 3 colour bytes each source pixel is B G R A and splits into three colour bytes and one
    // alpha byte; with 1 colour byte it is the value, then alpha.
    if (ColorBytes == 3) {
        for (int X = 0; X < Width; ++X, Src += 4) {
            Color[3 * X] = Src[0];
            Color[3 * X + 1] = Src[1];
            Color[3 * X + 2] = Src[2];
            Alpha[X] = Src[3];
        }
    } else {
        for (int X = 0; X < Width; ++X, Src += 2) {
            Color[X] = Src[0];
            Alpha[X] = Src[1];
        }
    }
}

void DecodePng(TPngInput& In, uint64_t InputSize, TPngImage& Target, uint64_t MaxBytes) {
    TPngContext C;
    // Once constructed, the owner frees libpng's structs on every exit from here, throws included.
    TPngReadOwner Owner(C);
    TPngHeader H;
    if (!ReadHeaderStep(C, In, H)) ReadFailed(C);

    // The header limits keep both sides within MaxPictureSide, so the casts to int hold.
    const int Width = int(H.Width), Height = int(H.Height);
    const int ColorType = H.ColorType;
    if (!ValidColorType(ColorType))
        PngFail(TErrorKind::PictureDamaged, "Unsupported PNG colour type");
    // Deflate packs at most about 1032 bytes into one; a header claiming far more pixel data
    // than the file could hold is refused before the rows are allocated.
    const uint64_t FileRowBytes = (uint64_t(Width) * H.FileChannels * H.FileBitDepth + 7) / 8 + 1;
    // Each file row is its packed bytes plus one filter byte. For example, a 1000-wide RGB picture
    // at 8 bits has 3001 bytes a row, so 1000 rows need 3,001,000. A 2822-byte file allows
    // 3,000,416 and is refused, while 2823 bytes allow 3,001,456 and pass.
    if (FileRowBytes * uint64_t(Height) > InputSize * 1040 + 65536)
        PngFail(TErrorKind::PictureDamaged, "Damaged PNG file: the file is too short for a " +
                                                std::to_string(Width) + "x" +
                                                std::to_string(Height) + " picture");

    const int ColorBytes = ColorBytesOf(ColorType);
    const bool Alpha = ColorType == COLOR_GRAYSCALEALPHA || ColorType == COLOR_RGBALPHA;
    // MaxBytes counts colour and alpha bytes: a 2000 by 1000 RGBA picture needs 8,000,000.
    if (uint64_t(Width) * uint64_t(Height) * uint64_t(ColorBytes + (Alpha ? 1 : 0)) > MaxBytes)
        PngFail(TErrorKind::PictureTooLarge,
                "The PNG picture of " + std::to_string(Width) + "x" + std::to_string(Height) +
                    " is larger than can be read",
                Width, Height);
    const size_t ColorRow = size_t(Width) * size_t(ColorBytes);
    // After the transforms each row must be exactly the colour bytes, plus one alpha byte per
    // pixel when there is alpha; the split and the direct reads below rely on this layout.
    if (H.RowBytes != (Alpha ? ColorRow + size_t(Width) : ColorRow))
        PngFail(TErrorKind::PictureDamaged, "Unsupported PNG sample layout");

    // The new picture is built aside and takes the target's place only when complete.
    TPngImage P(ColorType, Width, Height);
    // Without alpha, libpng writes straight into the picture's rows, as BGR or as bytes of grey or
    // palette index.
    if (!Alpha) {
        std::vector<png_bytep> Rows(static_cast<size_t>(Height));
        for (int Y = 0; Y < Height; ++Y)
            Rows[size_t(Y)] = P.Scanline(Y);
        if (!ReadImageStep(C, Rows.data())) ReadFailed(C);
    } else if (H.Passes == 1) {
        std::vector<uint8_t> Row(H.RowBytes);
        for (int Y = 0; Y < Height; ++Y) {
            if (!ReadRowStep(C, Row.data())) ReadFailed(C);
            SplitAlpha(Row.data(), Width, ColorBytes, P.Scanline(Y), P.AlphaScanline(Y));
        }
    } else {
        // Interlaced: the passes fill whole rows, so the interleaved picture is kept whole.
        std::vector<uint8_t> All(H.RowBytes * size_t(Height));
        // This holds a second copy of the colour and alpha data for the length of the read.
        std::vector<png_bytep> Rows(static_cast<size_t>(Height));
        for (int Y = 0; Y < Height; ++Y)
            Rows[size_t(Y)] = All.data() + size_t(Y) * H.RowBytes;
        if (!ReadImageStep(C, Rows.data())) ReadFailed(C);
        for (int Y = 0; Y < Height; ++Y)
            SplitAlpha(Rows[size_t(Y)], Width, ColorBytes, P.Scanline(Y), P.AlphaScanline(Y));
    }
    // Reached only after every row was read; any failure before this point leaves Target
    // untouched.
    if (!ReadEndStep(C)) ReadFailed(C);

    if (ColorType == COLOR_PALETTE) {
        for (int I = 0; I < H.PaletteCount; ++I)
            P.Palette().push_back({H.Palette[I].blue, H.Palette[I].green, H.Palette[I].red, 0});
        if (H.Trans) P.Transparency().assign(H.Trans, H.Trans + H.TransCount);
    }
    // Move assignment replaces every field, so the target's compression level is carried over by
    // hand.
    P.CompressionLevel = Target.CompressionLevel;
    Target = std::move(P);
}

// A picture within the limits may still need more memory than the system gives (a 32-bit
// build): that is a picture this program cannot read, told as such.
void ReadPng(TPngInput& In, uint64_t InputSize, TPngImage& Target, uint64_t MaxBytes = UINT64_MAX) {
    // MaxBytes defaults to no limit, but the constructor's MaxPictureBytes check still applies.
    // Only bad_alloc is turned into OutOfMemory; EPngError passes through.
    try {
        DecodePng(In, InputSize, Target, MaxBytes);
    } catch (const std::bad_alloc&) {
        PngFail(TErrorKind::OutOfMemory, "Not enough memory to read the PNG picture");
    }
}

// Writing: header (with PLTE and tRNS), then the rows one by one, then the end.
struct TPngWriteHeader {
    // Palette and Trans point into vectors owned by SaveToMemory, which outlive the write.
    int Width, Height, ColorType, Level;
    const png_color* Palette;
    int PaletteCount;
    const uint8_t* Trans;
    int TransCount;
};

bool WriteHeaderStep(TPngContext& C, std::vector<uint8_t>& Out, const TPngWriteHeader& W) {
    // Writes always use 8-bit samples, no interlacing, and the default compression and filter
    // types.
    if (setjmp(png_jmpbuf(C.Png))) return false;
    png_set_write_fn(C.Png, &Out, WriteFn, FlushFn);
    png_set_compression_level(C.Png, W.Level);
    png_set_IHDR(C.Png, C.Info, png_uint_32(W.Width), png_uint_32(W.Height), 8, W.ColorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (W.ColorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(C.Png, C.Info, W.Palette, W.PaletteCount);
        if (W.TransCount > 0) png_set_tRNS(C.Png, C.Info, W.Trans, W.TransCount, nullptr);
    }
    png_write_info(C.Png, C.Info);
    // Set after png_write_info, it affects only the rows, which the picture holds in blue, green,
    // red order.
    if (W.ColorType & PNG_COLOR_MASK_COLOR) png_set_bgr(C.Png);
    return true;
}

bool WriteRowStep(TPngContext& C, png_const_bytep Row) {
    // Writes one row; SaveToMemory makes exactly Height calls before png_write_end.
    if (setjmp(png_jmpbuf(C.Png))) return false;
    png_write_row(C.Png, Row);
    return true;
}

bool WriteEndStep(TPngContext& C) {
    if (setjmp(png_jmpbuf(C.Png))) return false;
    png_write_end(C.Png, nullptr);
    return true;
}

[[noreturn]] void WriteFailed(const TPngContext& C) {
    // Failures while writing are CompressFailed, with libpng's text appended.
    PngFail(TErrorKind::CompressFailed, std::string("Cannot write the PNG picture: ") + C.Message);
}

} // namespace

TPngImage::TPngImage(int AColorType, int AWidth, int AHeight) {
    // The checks run in order: colour type, side range, total bytes, then allocation. The fields
    // are set only after every check has passed.
    if (!ValidColorType(AColorType))
        PngFail(TErrorKind::PictureUnsupported,
                "Unsupported PNG colour type " + std::to_string(AColorType));
    if (AWidth < 1 || AHeight < 1 || AWidth > MaxPictureSide || AHeight > MaxPictureSide)
        PngFail(TErrorKind::PictureSize,
                "PNG picture size out of range: " + std::to_string(AWidth) + "x" +
                    std::to_string(AHeight),
                AWidth, AHeight);
    const int64_t Count = int64_t(AWidth) * AHeight;
    const bool Alpha = AColorType == COLOR_GRAYSCALEALPHA || AColorType == COLOR_RGBALPHA;
    // For example, 4000 by 3000 RGBA is 12,000,000 pixels times 4, or 48,000,000 bytes, computed
    // in 64 bits so large sides cannot overflow.
    const int64_t Bytes = Count * (ColorBytesOf(AColorType) + (Alpha ? 1 : 0));
    const std::string Size = std::to_string(AWidth) + "x" + std::to_string(AHeight);
    if (Bytes > MaxPictureBytes)
        PngFail(TErrorKind::PictureTooLarge,
                "PNG picture too large: " + Size + " needs " + std::to_string(Bytes) +
                    " bytes, more than one picture may take",
                AWidth, AHeight);
    try {
        // Both planes start zero-filled; an alpha plane is made only for the two types with alpha.
        FPixels.assign(size_t(Count) * size_t(ColorBytesOf(AColorType)), 0);
        if (Alpha) FAlpha.assign(size_t(Count), 0);
    } catch (const std::bad_alloc&) {
        PngFail(TErrorKind::OutOfMemory, "Not enough memory for a PNG picture of " + Size, AWidth,
                AHeight);
    }
    FWidth = AWidth;
    FHeight = AHeight;
    FColorType = AColorType;
}

int TPngImage::ColorBytes() const {
    return ColorBytesOf(FColorType);
}

uint8_t* TPngImage::Scanline(int Y) {
    // Rows are packed without padding, so in a 10-wide RGB picture row 3 starts at byte 90; Y must
    // lie in 0..Height-1.
    return FPixels.data() + size_t(Y) * size_t(FWidth) * size_t(ColorBytes());
}
const uint8_t* TPngImage::Scanline(int Y) const {
    return FPixels.data() + size_t(Y) * size_t(FWidth) * size_t(ColorBytes());
}
uint8_t* TPngImage::AlphaScanline(int Y) {
    // Returns null when the picture has no alpha plane, so callers check HasAlpha or the result.
    return HasAlpha() ? FAlpha.data() + size_t(Y) * size_t(FWidth) : nullptr;
}
const uint8_t* TPngImage::AlphaScanline(int Y) const {
    return HasAlpha() ? FAlpha.data() + size_t(Y) * size_t(FWidth) : nullptr;
}

void TPngImage::CreateAlpha() {
    // Adds a fully opaque alpha plane; grey and RGB pictures keep their pixels and only change
    // type.
    if (HasAlpha()) return;
    const size_t Count = size_t(FWidth) * size_t(FHeight);
    std::vector<uint8_t> Alpha(Count, 255);
    if (FColorType == COLOR_GRAYSCALE) {
        FColorType = COLOR_GRAYSCALEALPHA;
    } else if (FColorType == COLOR_RGB) {
        FColorType = COLOR_RGBALPHA;
    } else if (FColorType == COLOR_PALETTE) {
        // A palette picture is expanded to BGR pixels. Indices past the palette stay black, and
        // alpha comes from the transparency table, else 255. The palette and the table are then
        // dropped.
        std::vector<uint8_t> Pixels(Count * 3);
        for (size_t I = 0; I < Count; ++I) {
            const uint8_t Index = FPixels[I];
            if (Index < FPalette.size()) {
                const TRGBQuad& Q = FPalette[Index];
                Pixels[3 * I] = Q.rgbBlue;
                Pixels[3 * I + 1] = Q.rgbGreen;
                Pixels[3 * I + 2] = Q.rgbRed;
            }
            if (Index < FTransparency.size()) Alpha[I] = FTransparency[Index];
        }
        FPixels = std::move(Pixels);
        FPalette.clear();
        FTransparency.clear();
        FColorType = COLOR_RGBALPHA;
    } else {
        // Any other type is left as it is.
        return;
    }
    FAlpha = std::move(Alpha);
}

void TPngImage::AssignDIB(const TDIB& Source) {
    const int W = Source.Width(), H = Source.Height();
    // An empty source gives an empty picture but keeps the chosen compression level.
    if (W < 1 || H < 1) {
        const int Level = CompressionLevel;
        *this = TPngImage();
        CompressionLevel = Level;
        return;
    }
    TPngImage P(COLOR_RGB, W, H);
    const size_t Row = size_t(W) * 3;
    for (int Y = 0; Y < H; ++Y) {
        const uint8_t* Src = Source.ScanLine(Y);
        uint8_t* Dst = P.Scanline(Y);
        switch (Source.BitCount()) {
        // 24-bit rows are copied byte for byte, and 32-bit rows drop every fourth byte.
        case 24:
            std::memcpy(Dst, Src, Row);
            break;
        case 32:
            for (int X = 0; X < W; ++X, Src += 4, Dst += 3) {
                Dst[0] = Src[0];
                Dst[1] = Src[1];
                Dst[2] = Src[2];
            }
            break;
        default:
            for (int X = 0; X < W; ++X, Dst += 3) {
                // Other depths go through PixelRGB, with its low byte placed first: 0x00112233
                // gives 33 22 11.
                const uint32_t C = Source.PixelRGB(X, Y);
                Dst[0] = uint8_t(C);
                Dst[1] = uint8_t(C >> 8);
                Dst[2] = uint8_t(C >> 16);
            }
        }
    }
    P.CompressionLevel = CompressionLevel;
    *this = std::move(P);
}

// Packs as 0x00RRGGBB. Stored bytes 10 20 30 (blue first) give 0x302010, grey 0x80 gives 0x808080,
// and a palette index past the palette gives 0.
uint32_t TPngImage::PixelRGB(int X, int Y) const {
    const uint8_t* Row = Scanline(Y);
    switch (FColorType) {
    case COLOR_RGB:
    case COLOR_RGBALPHA:
        return (uint32_t(Row[3 * X + 2]) << 16) | (uint32_t(Row[3 * X + 1]) << 8) | Row[3 * X];
    case COLOR_PALETTE: {
        const uint8_t Index = Row[X];
        if (Index >= FPalette.size()) return 0;
        const TRGBQuad& Q = FPalette[Index];
        return (uint32_t(Q.rgbRed) << 16) | (uint32_t(Q.rgbGreen) << 8) | Q.rgbBlue;
    }
    default:
        return uint32_t(Row[X]) * 0x010101u;
    }
}

uint8_t TPngImage::PixelAlpha(int X, int Y) const {
    // An alpha plane wins, then a palette pixel takes its index's transparency entry; everything
    // else, including indices past the table, is opaque.
    if (HasAlpha()) return AlphaScanline(Y)[X];
    if (FColorType == COLOR_PALETTE) {
        const uint8_t Index = Scanline(Y)[X];
        if (Index < FTransparency.size()) return FTransparency[Index];
    }
    return 255;
}

void TPngImage::LoadFromFile(const std::string& FileName) {
    // Only EPngError is rewritten below; other exceptions pass out unchanged.
    TFileStream File(FileName, TFileMode::OpenRead);
    TPngInput In;
    In.File = &File;
    try {
        // A negative size from the stream counts as 0 in the plausibility check.
        ReadPng(In, uint64_t(std::max<int64_t>(File.Size(), 0)), *this);
    } catch (const EPngError& E) {
        // The reason names the file it was read from.
        TErrorInfo I = E.Info();
        I.Path = FileName;
        I.What = "\"" + FileName + "\": " + I.What;
        throw EPngError(std::move(I));
    }
}

void TPngImage::LoadFromMemory(const uint8_t* Data, size_t Size, uint64_t MaxBytes) {
    TPngInput In;
    In.Data = Data;
    In.Size = Size;
    // MaxBytes caps the colour plus alpha bytes before any row is allocated.
    ReadPng(In, Size, *this, MaxBytes);
}

std::vector<uint8_t> TPngImage::SaveToMemory() const {
    if (FWidth < 1 || FHeight < 1)
        PngFail(TErrorKind::PictureEmpty, "An empty picture cannot be saved as PNG");
    // The palette covers every index the picture uses, so the file is always valid.
    std::vector<png_color> Palette;
    std::vector<uint8_t> Trans;
    if (FColorType == COLOR_PALETTE) {
        const uint8_t MaxIndex = *std::max_element(FPixels.begin(), FPixels.end());
        // For example, 4 palette entries and a highest index of 9 give 10 PLTE entries, with
        // entries 4 to 9 black; a longer palette is cut to 256.
        Palette.resize(std::max<size_t>(std::min<size_t>(FPalette.size(), 256), MaxIndex + 1u));
        for (size_t I = 0; I < Palette.size() && I < FPalette.size(); ++I)
            Palette[I] = {FPalette[I].rgbRed, FPalette[I].rgbGreen, FPalette[I].rgbBlue};
        // The transparency table may not be longer than the palette written.
        Trans.assign(FTransparency.begin(),
                     FTransparency.begin() + std::min(FTransparency.size(), Palette.size()));
    }
    std::vector<uint8_t> Out;
    // Only an estimate of the compressed size, to spare some regrowth.
    Out.reserve(FPixels.size() / 4 + 1024);
    TPngContext C;
    TPngWriteOwner Owner(C);
    // The level is clamped to zlib's range, so 12 becomes 9 and -1 becomes 0.
    const TPngWriteHeader W{FWidth,         FHeight,
                            FColorType,     std::clamp(CompressionLevel, 0, 9),
                            Palette.data(), int(Palette.size()),
                            Trans.data(),   int(Trans.size())};
    if (!WriteHeaderStep(C, Out, W)) WriteFailed(C);
    const int CB = ColorBytes();
    if (!HasAlpha()) {
        for (int Y = 0; Y < FHeight; ++Y)
            if (!WriteRowStep(C, Scanline(Y))) WriteFailed(C);
    } else {
        // Alpha pictures are interleaved again for writing: each pixel's colour bytes, then its
        // alpha, so B G R A for RGB.
        std::vector<uint8_t> Row(size_t(FWidth) * size_t(CB + 1));
        for (int Y = 0; Y < FHeight; ++Y) {
            const uint8_t* Src = Scanline(Y);
            const uint8_t* A = AlphaScanline(Y);
            uint8_t* D = Row.data();
            for (int X = 0; X < FWidth; ++X) {
                for (int K = 0; K < CB; ++K)
                    *D++ = *Src++;
                *D++ = A[X];
            }
            if (!WriteRowStep(C, Row.data())) WriteFailed(C);
        }
    }
    // Out holds the whole file only after png_write_end has written the final chunk.
    if (!WriteEndStep(C)) WriteFailed(C);
    return Out;
}

void TPngImage::SaveToFile(const std::string& FileName) const {
    // The whole encode runs in memory first, so a failed encode writes nothing to FileName.
    SaveFileSafely(FileName, SaveToMemory());
}
