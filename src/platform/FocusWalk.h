#pragma once

#include <memory>

// Finding the element that holds the caret in a window's accessible tree: the
// first focused one with text, walked depth first within a bounded number of
// nodes (an office suite's window holds tens of thousands).
namespace FocusWalk {

// One accessible as the walk asks about it.
class Node
{
public:
    virtual ~Node() = default;
    virtual bool focused() = 0;
    // It has text the caret can be in, or is a password field.
    virtual bool hasText() = 0;
    // A menu bar or a menu: no caret lives there.
    virtual bool isMenu() = 0;
    // It makes its children when asked for them (a spreadsheet's cells).
    virtual bool managesDescendants() = 0;
    // Negative when it cannot tell.
    virtual int childCount() = 0;
    virtual std::unique_ptr<Node> child(int index) = 0;
};

constexpr int kMaxNodes = 4000;
constexpr int kMaxDepth = 48;
// After a focused element without text, how many more nodes the walk looks at
// for the element that really has the caret.
constexpr int kPastTextlessFocus = 800;

struct Walk
{
    int budget = kMaxNodes;
    // The first focused element without text: the answer only when no focused
    // text follows (office suites leave a stale focused panel before the real
    // paragraph, editors a focused filler around their text view).
    std::unique_ptr<Node> textless;
};

// The focused element with text at or under `node`; null when none was found
// within the walk's budget.
std::unique_ptr<Node> findFocused(std::unique_ptr<Node> node, Walk &walk, int depth = 0);

} // namespace FocusWalk
