/*
 * Reads and writes 16- and 32-bit fields low byte first, building each value from single bytes, so
 * neither alignment nor the host's byte order matters; the signed forms reinterpret the unsigned
 * bits.
 */
#pragma once
// Little-endian field access, byte by byte, so file bytes are never cast onto structs.
#include <cstdint>
#include <cstring>

namespace le {

inline uint16_t GetU16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline int16_t GetI16(const uint8_t* p) {
    return int16_t(GetU16(p));
}
inline uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t GetI32(const uint8_t* p) {
    return int32_t(GetU32(p));
}

inline void PutU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
// Keeps the low 16 bits of v: PutI16(p, -1) writes FF FF.
inline void PutI16(uint8_t* p, int32_t v) {
    PutU16(p, uint16_t(v));
}
inline void PutU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void PutI32(uint8_t* p, int32_t v) {
    PutU32(p, uint32_t(v));
}

} // namespace le
