#pragma once
// Something the game does when a line is shown, a conversation ends or a scheduled NPC arrives or
// leaves. The dialogue runtime never performs actions itself: it hands them to the game scripts
// as records. Twenty kinds; the kind's code is its position in `ActionKind`, which is also the
// position of its payload in `Action::Payload`.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "t2/program/npc_id.hpp"
#include "t2/program/point.hpp"

namespace t2 {

enum class ActionKind : uint8_t {
    Item = 0,
    Gold = 1,
    HeartPoints = 2,
    Animation = 3,
    Outfit = 4,
    Bark = 5,
    UnlockRecipe = 6,
    Cutscene = 7,
    Activity = 8,
    Routine = 9,
    CanTalk = 10,
    SpokeTo = 11,
    Speaker = 12,
    Portrait = 13,
    Effect = 14,
    NoSpeaker = 15,
    RenameSpeaker = 16,
    Prop = 17,
    DestroyProp = 18,
    Blackout = 19,
};

inline constexpr size_t kActionKindCount = 20;

// The record names, by code: "item", "gold", "heart_points", … "blackout".
inline constexpr std::array<std::string_view, kActionKindCount> kActionNames = {
    "item",     "gold",    "heart_points", "animation", "outfit",   "bark",           "unlock_recipe",
    "cutscene", "activity", "routine",     "can_talk",  "spoke_to", "speaker",        "portrait",
    "effect",   "no_speaker", "rename_speaker", "prop", "destroy_prop", "blackout",
};

inline std::string_view action_name(ActionKind kind) { return kActionNames[size_t(kind)]; }

struct ItemsData {
    std::string item_id;
    int64_t count = 1;
    friend bool operator==(const ItemsData&, const ItemsData&) = default;
};

struct HeartPointData {
    std::optional<NpcId> npc;
    float amount = 0;
    friend bool operator==(const HeartPointData&, const HeartPointData&) = default;
};

struct AnimationData {
    NpcId npc;
    std::string animation;
    friend bool operator==(const AnimationData&, const AnimationData&) = default;
};

struct OutfitData {
    NpcId npc;
    std::string outfit;
    friend bool operator==(const OutfitData&, const OutfitData&) = default;
};

enum class BubbleKind : uint8_t { Thought = 0, Speech = 1 };

// "thought", "speech".
inline std::string_view bubble_kind_name(BubbleKind kind) { return kind == BubbleKind::Thought ? "thought" : "speech"; }

struct BarkRequestData {
    std::optional<NpcId> npc;
    std::string bark;
    BubbleKind bubble = BubbleKind::Speech;
    friend bool operator==(const BarkRequestData&, const BarkRequestData&) = default;
};

struct ActivityData {
    std::optional<NpcId> npc;
    std::string activity_id;
    friend bool operator==(const ActivityData&, const ActivityData&) = default;
};

// Without `routine_id`, the NPC follows no routine.
struct RoutineData {
    std::optional<NpcId> npc;
    std::optional<std::string> routine_id;
    friend bool operator==(const RoutineData&, const RoutineData&) = default;
};

struct NoSpeaker {
    friend bool operator==(NoSpeaker, NoSpeaker) = default;
};

struct Action {
    // By kind code; kinds that share a payload type are told apart by position.
    using Payload = std::variant<ItemsData,                 // item
                                 int64_t,                   // gold: the amount
                                 HeartPointData,            // heart_points
                                 AnimationData,             // animation
                                 OutfitData,                // outfit
                                 BarkRequestData,           // bark
                                 std::string,               // unlock_recipe: an item id
                                 std::string,               // cutscene: a cutscene id
                                 ActivityData,              // activity
                                 RoutineData,               // routine
                                 std::optional<NpcId>,      // can_talk
                                 std::optional<NpcId>,      // spoke_to
                                 std::string,               // speaker
                                 std::string,               // portrait: a portrait id
                                 std::string,               // effect: an effect id
                                 NoSpeaker,                 // no_speaker
                                 std::string,               // rename_speaker: the new name
                                 Point,                     // prop
                                 Point,                     // destroy_prop
                                 int64_t>;                  // blackout

    template <ActionKind K>
    using PayloadOf = std::variant_alternative_t<size_t(K), Payload>;

    Payload payload;

    // Copying, moving, destroying and comparing visit all twenty alternatives; they are defined
    // once in action.cpp rather than instantiated in every file that holds actions.
    Action(const Action& other);
    Action(Action&& other) noexcept;
    Action& operator=(const Action& other);
    Action& operator=(Action&& other) noexcept;
    ~Action();

    ActionKind kind() const { return static_cast<ActionKind>(payload.index()); }

    template <ActionKind K, class... Args>
    static Action make(Args&&... args) {
        return Action(std::in_place_index<size_t(K)>, std::forward<Args>(args)...);
    }

    // The payload of kind K; asking for another kind than the action's is a broken invariant.
    template <ActionKind K>
    const PayloadOf<K>& get() const {
        return std::get<size_t(K)>(payload);
    }
    template <ActionKind K>
    PayloadOf<K>& get() {
        return std::get<size_t(K)>(payload);
    }
    template <ActionKind K>
    const PayloadOf<K>* get_if() const {
        return std::get_if<size_t(K)>(&payload);
    }

    friend bool operator==(const Action& a, const Action& b);

private:
    template <size_t I, class... Args>
    explicit Action(std::in_place_index_t<I> kind, Args&&... args) : payload(kind, std::forward<Args>(args)...) {}
};

}  // namespace t2
