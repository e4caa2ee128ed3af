#pragma once

#include <cstddef>
#include <cstdint>

namespace varnowlet {

// SipHash with c compression and d finalisation rounds, fed in pieces.
class SipHasher {
  public:
    SipHasher(std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds);
    void write(const void* data, std::size_t size);
    void write_u64_le(std::uint64_t value);
    std::uint64_t finish() const;

  private:
    void compress(std::uint64_t m);
    std::uint64_t v_[4];
    std::uint64_t tail_ = 0;
    std::size_t tail_len_ = 0;
    std::uint64_t length_ = 0;
    int c_rounds_;
    int d_rounds_;
};

// SipHash-1-3 with both keys zero, the finder's content hash.
inline SipHasher siphash13() { return SipHasher(0, 0, 1, 3); }

} // namespace varnowlet
