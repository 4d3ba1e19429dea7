#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

struct _xmlDoc;
struct _xmlNode;

// The XML reader behind the CheckPlan reader: a small read-only view over libxml2 with
// exactly what the plan reader needs. Element and attribute names compare without regard
// to letter case; only element nodes count as children.
//
// Safety: the reader reads the file itself and hands libxml2 the bytes; it never loads a
// DTD or an external entity and never touches the network, and keeps libxml2's limits on
// depth, text size and entity amplification.
//
// Encoding: a byte-order mark (UTF-8, UTF-16) decides; otherwise the XML declaration, the
// GBK family (GBK, GB2312, GB18030) being decoded here as GB18030, unless the bytes are UTF-8
// with non-ASCII text, which are read as UTF-8 with a warning; a file that declares no
// encoding and is not valid UTF-8 is a legacy GBK file.
//
// A PlanXmlNode is a handle into its PlanXmlDocument and is valid while the document lives.
class PlanXmlNode
{
public:
    PlanXmlNode() = default;
    bool isNull() const { return m_node == nullptr; }
    QString name() const;
    int line() const;

    int childCount() const;
    PlanXmlNode child(int index) const;
    // The first descendant (not the node itself) with that name, depth-first in document order.
    PlanXmlNode findNode(const QString &name) const;
    // The direct children with that name, in order.
    QList<PlanXmlNode> nodesByName(const QString &name) const;
    // Empty when absent.
    QString attribute(const QString &name) const;
    // The element's text: all character data below it, unchanged.
    QString text() const;

private:
    friend class PlanXmlDocument;
    explicit PlanXmlNode(_xmlNode *node) : m_node(node) {}
    _xmlNode *m_node = nullptr;
};

class PlanXmlDocument
{
public:
    PlanXmlDocument();
    ~PlanXmlDocument();
    PlanXmlDocument(const PlanXmlDocument &) = delete;
    PlanXmlDocument &operator=(const PlanXmlDocument &) = delete;

    // Files above this size are refused before parsing: a rule file of a few thousand formulas
    // is well below it, and the document tree of a much larger file could exhaust memory.
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

    // Reads the file (others may read it meanwhile) and parses it. Throws AppError naming
    // the file and the reason, with the line where the parser gives one.
    void loadFromFile(const QString &path);
    // Parses bytes; sourceName names them in errors.
    void loadFromBytes(const QByteArray &bytes, const QString &sourceName);

    // The first top-level element; null when there is none.
    PlanXmlNode root() const;

    // How the bytes are handed to libxml2: the declared or detected encoding, decided here.
    // Returns the bytes to parse and, in encoding, the name to force (empty: let libxml2
    // honour the BOM or the declaration).
    // declaredGbkButUtf8 is set for a file declared GBK whose bytes are UTF-8 with non-ASCII
    // text: such a file is read as UTF-8.
    static QByteArray prepareBytes(const QByteArray &bytes, QByteArray *encoding,
                                   bool *declaredGbkButUtf8 = nullptr);

    // What the last load noticed without refusing the file, for the rule maintainer.
    const QStringList &warnings() const { return m_warnings; }

private:
    std::unique_ptr<_xmlDoc, void (*)(_xmlDoc *)> m_doc;
    QStringList m_warnings;
};
