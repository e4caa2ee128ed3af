/*
 * A SipHash state fed in pieces. Each call to write buffers a partial 8-byte word in tail_,
 * compresses every full little-endian word, and counts all bytes in length_. finish works on a
 * copy, so more data can be written afterwards and finish called again. Splitting the same bytes
 * into different write calls gives the same hash.
 */
#include "storage/siphash.h"

namespace varnowlet {

namespace {
// Callers pass only 13, 16, 17, 21 and 32; a b of 0 would shift by 64, which is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sip_round(std::uint64_t (&v)[4]) {
    v[0] += v[1];
    v[1] = rotl(v[1], 13);
    v[1] ^= v[0];
    v[0] = rotl(v[0], 32);
    v[2] += v[3];
    v[3] = rotl(v[3], 16);
    v[3] ^= v[2];
    v[0] += v[3];
    v[3] = rotl(v[3], 21);
    v[3] ^= v[0];
    v[2] += v[1];
    v[1] = rotl(v[1], 17);
    v[1] ^= v[2];
    v[2] = rotl(v[2], 32);
}

// Byte order is fixed whatever the host and alignment: bytes 01 02 … 08 load as
// 0x0807060504030201.
std::uint64_t load_le(const unsigned char* p) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | p[i];
    }
    return value;
}
} // namespace

SipHasher::SipHasher(std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds)
    : v_{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
         k1 ^ 0x7465646279746573ull},
      c_rounds_(c_rounds), d_rounds_(d_rounds) {}

void SipHasher::compress(std::uint64_t m) {
    v_[3] ^= m;
    for (int i = 0; i < c_rounds_; ++i) {
        sip_round(v_);
    }
    v_[0] ^= m;
}

void SipHasher::write(const void* data, std::size_t size) {
    auto p = static_cast<const unsigned char*>(data);
    length_ += size;
    // First completes a word left partial by an earlier write. For example, with 3 bytes buffered,
    // 5 more fill it and it is compressed before any whole words are taken from p.
    while (size > 0 && tail_len_ != 0) {
        tail_ |= std::uint64_t(*p++) << (8 * tail_len_);
        --size;
        if (++tail_len_ == 8) {
            compress(tail_);
            tail_ = 0;
            tail_len_ = 0;
        }
    }
    for (; size >= 8; size -= 8, p += 8) {
        compress(load_le(p));
    }
    // Fewer than 8 bytes are left here; byte k waits at bits 8k of tail_ until a later write or
    // finish.
    for (; size > 0; --size) {
        tail_ |= std::uint64_t(*p++) << (8 * tail_len_++);
    }
}

void SipHasher::write_u64_le(std::uint64_t value) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    }
    write(bytes, 8);
}

std::uint64_t SipHasher::finish() const {
    SipHasher state = *this;
    // Only the length's low byte survives the shift, in the top byte; tail_ holds at most 7 bytes,
    // so the two never overlap. For 11 bytes written, the last block is 3 tail bytes with 0x0B on
    // top.
    state.compress(state.tail_ | (state.length_ << 56));
    state.v_[2] ^= 0xff;
    for (int i = 0; i < state.d_rounds_; ++i) {
        sip_round(state.v_);
    }
    return state.v_[0] ^ state.v_[1] ^ state.v_[2] ^ state.v_[3];
}
} // namespace varnowlet
