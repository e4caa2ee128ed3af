#include "measure/proof_engine.h"

#include "platform/api.h"
#include "tweaks/engine.h"

namespace varnowlet {

namespace {

std::expected<void, std::string> apply_for_proof(const std::string& id, Journal& journal,
                                                 const JournalWriter& write_ahead) {
    const Tweak* tweak = tweak_by_id(id);
    if (!tweak) {
        return std::unexpected(std::string("unknown tweak id"));
    }
    // The engine refuses rows that need an administrator when the process is not elevated.
    auto applied = apply_tweak(*tweak, journal, "prove", false, write_ahead);
    if (!applied) {
        return std::unexpected(std::move(applied.error()));
    }
    return {};
}

std::expected<void, std::string> revert_for_proof(const std::string& id, Journal& journal) {
    // The run puts back on what it takes off, and the engine will not apply a row that needs
    // an administrator without one: such a row is left as it is.
    if (const Tweak* tweak = tweak_by_id(id);
        tweak && needs_elevation(*tweak) && !platform::is_elevated()) {
        return std::unexpected(std::string(tweak->title) +
                               " needs an administrator: restart Varnowlet as administrator to "
                               "change it.");
    }
    auto reverted = revert_tweak(id, journal, false);
    if (!reverted) {
        return std::unexpected(std::move(reverted.error()));
    }
    return {};
}

} // namespace

ProofEngine engine_for_proof(const MachineFacts& facts) {
    return ProofEngine{
        .recommended_ids =
            [facts] {
                std::vector<std::string> ids;
                for (const Tweak* tweak : recommended_tweaks(facts)) {
                    ids.emplace_back(tweak->id);
                }
                return ids;
            },
        .is_applied =
            [](const std::string& id) {
                const Tweak* tweak = tweak_by_id(id);
                return tweak && evaluate_check(tweak->check).state == TweakState::Applied;
            },
        .apply = apply_for_proof,
        .revert = revert_for_proof,
    };
}

ProofInputs proof_inputs_for(const MachineFacts& facts, std::uint64_t requested_rounds) {
    ProofInputs inputs;
    inputs.journal = load_journal();
    inputs.engine = engine_for_proof(facts);
    inputs.elevated = facts.elevated;
    inputs.requested_rounds = requested_rounds;
    return inputs;
}

} // namespace varnowlet
