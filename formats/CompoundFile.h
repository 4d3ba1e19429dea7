#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <QList>

// Writes an OLE2 compound file (version 3, 512-byte sectors) holding up to three streams below
// the root storage, which is all a BIFF8 workbook needs (the workbook and its property sets).
// Streams shorter than the 4096-byte mini-stream cutoff are padded with zeros up to it, so that
// no mini stream is needed; a reader of the workbook stops at the records' own end, one of a
// property set at its sections' sizes. Large streams get DIFAT sectors.
//
// Throws AppError when the device refuses the bytes.
struct CompoundStream
{
    QString name;
    QByteArray data;
};
void writeCompoundFile(QIODevice &out, const QList<CompoundStream> &streams);
void writeCompoundFile(QIODevice &out, const QString &streamName, const QByteArray &stream);
