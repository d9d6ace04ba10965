#pragma once
// Depth-first walks over a directed graph with an explicit stack and a visited bit set, so the
// depth of a graph never touches the native stack.
//
// A node is any small copyable value for which `dense_index(node)` (found by argument-dependent
// lookup) yields a dense unsigned index. A successor sequence is any value with `size()` and
// `operator[]`; a walk copies the sequence into its frame, so the sequence may own its storage.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "anvil/util/bit_containers.hpp"
#include "anvil/util/result.hpp"

namespace anvil::compiler::graph {

namespace detail {

template <class Node, class Seq>
struct Frame {
    Node node;
    Seq successors;
    size_t cursor = 0;
};

// What an enter action returns: a successor sequence, or a Result holding one.
template <class T>
struct Entered {
    static constexpr bool fallible = false;
    using Seq = T;
    using Error = int;
};
template <class T, class E>
struct Entered<Result<T, E>> {
    static constexpr bool fallible = true;
    using Seq = T;
    using Error = E;
};

// The stack and visited set of a walk, kept per thread and per frame type so that walks reuse
// their storage instead of growing it afresh; a walk started while another of the same type runs
// (from an enter or leave action) gets storage of its own.
template <class F>
struct WalkScratch {
    std::vector<F> stack;
    util::BitSlice visited;
    bool busy = false;
};

template <class F>
class ScratchLease {
public:
    ScratchLease() {
        thread_local WalkScratch<F> shared;
        if (shared.busy) {
            own_ = std::make_unique<WalkScratch<F>>();
            scratch_ = own_.get();
        } else {
            scratch_ = &shared;
        }
        scratch_->busy = true;
    }
    ~ScratchLease() {
        scratch_->stack.clear();
        scratch_->visited.clear_all();
        scratch_->busy = false;
    }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;
    WalkScratch<F>& operator*() const { return *scratch_; }

private:
    WalkScratch<F>* scratch_ = nullptr;
    std::unique_ptr<WalkScratch<F>> own_;
};

}  // namespace detail

// Walks from `start`. `enter(node)` runs when a node is first reached and returns its successor
// sequence, or a `Result` holding it; a failed `Result` ends the walk at once and is returned.
// `leave(node)` runs when every successor of the node has been handled. Successors are taken in
// sequence order; an edge to a node already reached is ignored.
template <class Node, class Enter, class Leave>
auto try_dfs_walk(Node start, Enter&& enter, Leave&& leave) {
    using Traits = detail::Entered<std::invoke_result_t<Enter&, Node>>;
    constexpr bool fallible = Traits::fallible;
    using Seq = typename Traits::Seq;
    using Out = std::conditional_t<fallible, Result<void, typename Traits::Error>, void>;

    detail::ScratchLease<detail::Frame<Node, Seq>> lease;
    util::BitSlice& visited = (*lease).visited;
    std::vector<detail::Frame<Node, Seq>>& stack = (*lease).stack;

    auto push = [&](Node n) -> Out {
        visited.set(dense_index(n));
        if constexpr (fallible) {
            auto entered = enter(n);
            if (!entered.has_value()) return unexpected(std::move(entered).error());
            stack.push_back({n, std::move(entered).value()});
            return {};
        } else {
            stack.push_back({n, enter(n)});
        }
    };

    if constexpr (fallible) {
        auto r = push(start);
        if (!r.has_value()) return r;
    } else {
        push(start);
    }
    while (!stack.empty()) {
        auto& top = stack.back();
        if (top.cursor >= top.successors.size()) {
            Node n = top.node;
            stack.pop_back();
            leave(n);
            continue;
        }
        Node s = top.successors[top.cursor++];
        if (visited.get(dense_index(s))) continue;
        if constexpr (fallible) {
            auto r = push(s);
            if (!r.has_value()) return r;
        } else {
            push(s);
        }
    }
    if constexpr (fallible) return Out{};
}

// The form for enter actions that cannot fail.
template <class Node, class Enter, class Leave>
void dfs_walk(Node start, Enter&& enter, Leave&& leave) {
    try_dfs_walk(start, std::forward<Enter>(enter), std::forward<Leave>(leave));
}

// The nodes reachable from `start` in depth-first post-order: a node comes after every node first
// reached from it, so `start` is last.
template <class Node, class Succ>
std::vector<Node> dfs_post_order(Node start, Succ&& succ) {
    std::vector<Node> out;
    dfs_walk(start, [&](Node n) { return succ(n); }, [&](Node n) { out.push_back(n); });
    return out;
}

// The same nodes in reverse post-order: `start` first, every node before the nodes it reaches
// except along back edges.
template <class Node, class Succ>
std::vector<Node> dfs_reverse_post_order(Node start, Succ&& succ) {
    std::vector<Node> out = dfs_post_order(start, std::forward<Succ>(succ));
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace anvil::compiler::graph
