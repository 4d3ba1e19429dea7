#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

// Writes an OLE2 compound file (version 3, 512-byte sectors) holding a single stream below
// the root storage, which is all a BIFF8 workbook needs. Streams shorter than the 4096-byte
// mini-stream cutoff are padded with zeros up to it, so that no mini stream is needed; a
// reader of the workbook stops at the records' own end. Large streams get DIFAT sectors.
//
// Throws AppError when the device refuses the bytes.
void writeCompoundFile(QIODevice &out, const QString &streamName, const QByteArray &stream);
