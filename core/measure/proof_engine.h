// The proof run wired to the tweak engine: the recommended set of these machine facts, changed
// only through the journal with the origin "prove".
#pragma once

#include <cstdint>

#include "measure/proof.h"
#include "platform/hw.h"

namespace varnowlet {

ProofEngine engine_for_proof(const MachineFacts& facts);

// Everything a proof thread needs for this machine: the journal as journal.json holds it, the
// engine above and the elevation the facts report.
ProofInputs proof_inputs_for(const MachineFacts& facts, std::uint64_t requested_rounds);

} // namespace varnowlet
