#include "dictation/LastInsertion.h"

#include <QTextBoundaryFinder>

void LastInsertion::inserted(const QString &window, const QString &text)
{
    if (window.isEmpty() || text.isEmpty()) {
        forget();
        return;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype end = text.size();
    const qsizetype start = finder.toPreviousBoundary();
    window_ = window;
    last_ = text.mid(start < 0 ? end - 1 : start);
}

void LastInsertion::typed(const QString &window)
{
    if (window.isEmpty() || window == window_)
        forget();
}

void LastInsertion::forget()
{
    window_.clear();
    last_.clear();
}

std::optional<QString> LastInsertion::lastCharacter(const QString &window) const
{
    if (window.isEmpty() || window != window_)
        return std::nullopt;
    return last_;
}
