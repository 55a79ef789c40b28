#pragma once

#include <QByteArray>
#include <QRandomGenerator>

namespace TestEnv {

// `size` bytes that compress badly, the same for the same size.
inline QByteArray noise(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator{quint32(size)};
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.generate());
    return bytes;
}

} // namespace TestEnv
