/*
 * Reduces a frame's draw data to one 64-bit fingerprint, and lets PresentGate skip presenting when
 * that fingerprint equals the last one shown. draw_data_hash feeds a single Hasher in a fixed
 * order: display geometry, then for each draw list its vertex bytes, index bytes and commands
 * field by field. The caller hands the result to should_present. The gate's remembered hash is the
 * only state kept between frames.
 */
#include "shell/present.h"

#include <cstring>
#include <type_traits>

#include <imgui.h>

namespace varnowlet::gui {
namespace {

// Word-wise mixing: a frame holds up to a few hundred kilobytes of vertices.
class Hasher {
  public:
    // Mixes one word into the running state. The order of words matters, so the same words in
    // another order give another value.
    void add_word(std::uint64_t word) {
        state_ ^= word + 0x9e3779b97f4a7c15ULL + (state_ << 6) + (state_ >> 2);
        state_ *= 0xff51afd7ed558ccdULL;
        state_ ^= state_ >> 33;
    }
    // Long inputs go through the four lanes in 32-byte blocks, then whole 8-byte words, then a
    // zero-padded tail that carries the length in its top byte. For 100 bytes, the blocks cover
    // 0..95, no whole word fits, and the 4-byte tail is tagged with size 100.
    void add_bytes(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        std::size_t at = 0;
        // Four independent lanes, so the multiplications overlap instead of waiting on each
        // other: a frame's vertices are hashed about four times faster than word by word.
        if (size >= lane_block) {
            // Each lane starts from the state offset by its index, so the same word in two lanes
            // mixes differently.
            std::uint64_t lanes[lane_count];
            for (std::size_t lane = 0; lane < lane_count; ++lane)
                lanes[lane] = state_ + lane * 0x9e3779b97f4a7c15ULL;
            for (; at + lane_block <= size; at += lane_block) {
                for (std::size_t lane = 0; lane < lane_count; ++lane) {
                    std::uint64_t word = 0;
                    // Lane k always takes bytes 8k..8k+7 of the block; memcpy avoids unaligned
                    // reads.
                    std::memcpy(&word, bytes + at + lane * 8, 8);
                    lanes[lane] = (lanes[lane] ^ word) * 0x9fb21c651e98df25ULL;
                    lanes[lane] ^= lanes[lane] >> 32;
                }
            }
            // Lanes are folded in lane order, so their results cannot swap without changing the
            // hash.
            for (const std::uint64_t lane : lanes)
                add_word(lane);
        }
        for (; at + 8 <= size; at += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes + at, 8);
            add_word(word);
        }
        std::uint64_t tail = 0;
        // Copies only the 0..7 leftover bytes; the rest of tail stays zero, which is why the
        // length tag is needed to tell "ab" from "ab\0".
        if (size > at) std::memcpy(&tail, bytes + at, size - at);
        add_word(tail ^ (static_cast<std::uint64_t>(size) << 56));
    }
    template <typename T> void add(const T& value) {
        // A byte copy is only meaningful for trivially copyable values; padding inside T would
        // still be hashed, hence add_command.
        static_assert(std::is_trivially_copyable_v<T>);
        add_bytes(&value, sizeof value);
    }
    std::uint64_t value() const { return state_; }

  private:
    static constexpr std::size_t lane_count = 4;
    static constexpr std::size_t lane_block = lane_count * 8;
    std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

// Field by field: the command struct has padding whose bytes are not defined.
void add_command(Hasher& hasher, const ImDrawCmd& cmd) {
    hasher.add(cmd.ClipRect);
    // Pointers enter as their address values; the texture behind the id is never read.
    hasher.add(reinterpret_cast<std::uintptr_t>(cmd.TextureId));
    hasher.add(cmd.VtxOffset);
    hasher.add(cmd.IdxOffset);
    hasher.add(cmd.ElemCount);
    hasher.add(reinterpret_cast<std::uintptr_t>(cmd.UserCallback));
    hasher.add(reinterpret_cast<std::uintptr_t>(cmd.UserCallbackData));
}

} // namespace

std::uint64_t draw_data_hash(const ImDrawData& data) {
    Hasher hasher;
    // Counts and sizes go in before the bytes they describe, so moving a vertex from one list to
    // the next changes the hash.
    hasher.add(data.Valid);
    hasher.add(data.DisplayPos);
    hasher.add(data.DisplaySize);
    hasher.add(data.FramebufferScale);
    hasher.add(data.CmdListsCount);
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        hasher.add(list.VtxBuffer.Size);
        hasher.add_bytes(list.VtxBuffer.Data,
                         static_cast<std::size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert));
        hasher.add(list.IdxBuffer.Size);
        hasher.add_bytes(list.IdxBuffer.Data,
                         static_cast<std::size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
        hasher.add(list.CmdBuffer.Size);
        for (const ImDrawCmd& cmd : list.CmdBuffer)
            add_command(hasher, cmd);
    }
    return hasher.value();
}

bool PresentGate::should_present(std::uint64_t hash, bool forced) {
    // On the first call shown_ is empty and never equals hash, so the first frame is always
    // presented; a forced call presents and re-records even an unchanged hash.
    if (!forced && shown_ == hash) return false;
    shown_ = hash;
    return true;
}

} // namespace varnowlet::gui
