#include "platform/FocusWalk.h"

#include <algorithm>

namespace FocusWalk {

std::unique_ptr<Node> findFocused(std::unique_ptr<Node> node, Walk &walk, int depth)
{
    if (!node || depth > kMaxDepth || --walk.budget < 0)
        return {};
    Node *self = node.get();
    if (self->focused()) {
        if (self->hasText())
            return node;
        if (!walk.textless) {
            walk.textless = std::move(node);
            walk.budget = std::min(walk.budget, kPastTextlessFocus);
        }
    }
    // No caret lives in a menu bar's menus, and an office suite's hold well
    // over a thousand items ahead of its document: walked, they would use up
    // the walk's time and nodes before the text is reached. (A popover, which
    // may hold a text field, is a popup menu to the toolkits: walked.)
    if (self->isMenu())
        return {};
    const int count = self->childCount();
    // A spreadsheet tells millions of cells, made as they are asked for: the
    // walk would spend itself on the first row's, and a cell being edited has
    // its own editor beside the sheet, where the caret is.
    if (count > walk.budget && self->managesDescendants())
        return {};
    for (int i = 0; i < count && walk.budget > 0; ++i)
        if (std::unique_ptr<Node> hit = findFocused(self->child(i), walk, depth + 1))
            return hit;
    return {};
}

} // namespace FocusWalk
