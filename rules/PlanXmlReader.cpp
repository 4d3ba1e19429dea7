#include "PlanXmlReader.h"

#include "AppError.h"
#include "GbkCodec.h"

#include <QDir>
#include <QFile>
#include <QVector>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>

using namespace Qt::StringLiterals;

namespace {

// Children by index are asked for in a loop over the root, which may hold many thousand
// formulas: the element children of the last parent asked for are kept, so indexing is O(1).
struct ChildCache
{
    xmlNode *parent = nullptr;
    QVector<xmlNode *> children;
};

const QVector<xmlNode *> &elementChildren(xmlNode *parent)
{
    static ChildCache fallback;
    ChildCache *cache =
        parent->doc && parent->doc->_private ? static_cast<ChildCache *>(parent->doc->_private) : &fallback;
    if (cache->parent != parent) {
        cache->parent = parent;
        cache->children.clear();
        for (xmlNode *c = parent->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE)
                cache->children.append(c);
    }
    return cache->children;
}

QString fromXml(const xmlChar *s)
{
    return s ? QString::fromUtf8(reinterpret_cast<const char *>(s)) : QString();
}

QString takeXml(xmlChar *s)
{
    QString out = fromXml(s);
    if (s)
        xmlFree(s);
    return out;
}

// Nothing outside the document is ever read: DTDs and external entities resolve to nothing.
xmlParserInputPtr refuseExternal(const char *, const char *, xmlParserCtxtPtr)
{
    return nullptr;
}

void silentGeneric(void *, const char *, ...) {}

struct ParseErrors
{
    bool have = false;
    int line = 0;
    int code = 0;
    QString message;
    QString element; // the element the error names, where it names one
};

// The parser's complaint in the words of someone who edits rule files; empty for a complaint
// without a known cause (the parser's own text is kept for the details either way).
QString ParseErrorInWords(const ParseErrors &e)
{
    const QString element = e.element.isEmpty() ? QString() : u"“%1”"_s.arg(e.element);
    switch (e.code) {
    case XML_ERR_DOCUMENT_EMPTY:
    case XML_ERR_DOCUMENT_START:
        return u"文件中没有 XML 内容"_s;
    case XML_ERR_DOCUMENT_END:
    case XML_ERR_EXTRA_CONTENT:
        return u"根元素结束后还有多余的内容"_s;
    case XML_ERR_INVALID_CHAR:
    case XML_ERR_INVALID_CHARREF:
    case XML_ERR_INVALID_DEC_CHARREF:
        return u"含有 XML 中不允许的字符"_s;
    case XML_ERR_INVALID_ENCODING:
        return u"文字的编码与文件声明的编码不符"_s;
    case XML_ERR_UNKNOWN_ENCODING:
    case XML_ERR_UNSUPPORTED_ENCODING:
        return u"文件声明的编码无法识别"_s;
    case XML_ERR_ENTITYREF_SEMICOL_MISSING:
    case XML_ERR_UNDECLARED_ENTITY:
        return u"“&”后面不是已知的转义（文字中的 & 应写作 &amp;）"_s;
    case XML_ERR_LT_IN_ATTRIBUTE:
        return u"属性值中有“<”（应写作 &lt;）"_s;
    case XML_ERR_STRING_NOT_STARTED:
    case XML_ERR_ATTRIBUTE_NOT_STARTED:
    case XML_ERR_ATTRIBUTE_WITHOUT_VALUE:
        return u"属性值缺少引号"_s;
    case XML_ERR_STRING_NOT_CLOSED:
    case XML_ERR_ATTRIBUTE_NOT_FINISHED:
        return u"属性值的引号没有结束"_s;
    case XML_ERR_ATTRIBUTE_REDEFINED:
        return u"同一个属性写了两次"_s;
    case XML_ERR_EQUAL_REQUIRED:
        return u"属性名后缺少“=”"_s;
    case XML_ERR_COMMENT_NOT_FINISHED:
        return u"注释没有结束（缺少“-->”）"_s;
    case XML_ERR_RESERVED_XML_NAME:
        return u"XML 声明不在文件的开头"_s;
    case XML_ERR_NAME_REQUIRED:
        // The parser asks for a name after "&" as well as inside a tag.
        if (e.message.contains(u"EntityRef"_s))
            return u"“&”后面不是已知的转义（文字中的 & 应写作 &amp;）"_s;
        return u"标记中有无法识别的内容（属性名写错，或标记缺少“>”）"_s;
    case XML_ERR_SPACE_REQUIRED:
        // Said of a tag whose attributes run into something else, a missing ">" included.
        if (e.message.contains(u"attributes construct"_s))
            return u"标记中有无法识别的内容（属性名写错，或标记缺少“>”）"_s;
        return u"缺少空格（例如两个属性之间）"_s;
    case XML_ERR_LT_REQUIRED:
        return u"“<”后面缺少元素名"_s;
    case XML_ERR_GT_REQUIRED:
        return u"元素%1的开始标记没有以“>”结束"_s.arg(element);
    case XML_ERR_LTSLASH_REQUIRED:
    case XML_ERR_TAG_NOT_FINISHED:
        return element.isEmpty() ? u"文件在元素结束之前就结束了（文件可能不完整）"_s
                                 : u"元素%1没有结束标记（文件可能不完整）"_s.arg(element);
    case XML_ERR_TAG_NAME_MISMATCH:
        return u"元素%1的结束标记与开始标记不一致"_s.arg(element);
    default:
        return {};
    }
}

void collectError(void *userData, xmlErrorPtr error)
{
    auto *ctxt = static_cast<xmlParserCtxtPtr>(userData);
    if (!ctxt || !ctxt->_private || !error)
        return;
    auto *errors = static_cast<ParseErrors *>(ctxt->_private);
    if (errors->have || error->level < XML_ERR_ERROR)
        return;
    errors->have = true;
    errors->line = error->line;
    errors->code = error->code;
    errors->message = QString::fromUtf8(error->message ? error->message : "").trimmed();
    if (error->str1)
        errors->element = QString::fromUtf8(error->str1);
}

// Restores libxml2's process-wide hooks when the parse ends, also by an exception.
class ParseHooks
{
public:
    ParseHooks() : m_loader(xmlGetExternalEntityLoader())
    {
        xmlSetExternalEntityLoader(refuseExternal);
        xmlSetGenericErrorFunc(nullptr, silentGeneric);
    }
    ~ParseHooks()
    {
        xmlSetExternalEntityLoader(m_loader);
        xmlSetGenericErrorFunc(nullptr, nullptr);
    }

private:
    xmlExternalEntityLoader m_loader;
};

bool isGbkName(const QByteArray &encoding)
{
    const QByteArray e = encoding.trimmed().toLower();
    return e == "gbk" || e == "gb2312" || e == "gb18030" || e == "cp936" || e == "gb_2312-80" ||
           e == "x-gbk" || e == "euc-cn";
}

// The XML declaration at the very start of ASCII-compatible bytes: the span of the value of
// its encoding pseudo-attribute, or -1 when there is no declaration or no encoding in it.
bool findDeclaredEncoding(const QByteArray &bytes, qsizetype *from, qsizetype *to, bool *hasDeclaration)
{
    *hasDeclaration = false;
    if (!bytes.startsWith("<?xml"))
        return false;
    if (bytes.size() > 5 && !(bytes[5] == ' ' || bytes[5] == '\t' || bytes[5] == '\r' || bytes[5] == '\n'))
        return false;
    const qsizetype end = bytes.indexOf("?>");
    if (end < 0)
        return false;
    *hasDeclaration = true;
    const QByteArray decl = bytes.left(end);
    qsizetype at = decl.indexOf("encoding");
    if (at < 0)
        return false;
    at += 8;
    while (at < decl.size() && (decl[at] == ' ' || decl[at] == '\t' || decl[at] == '\r' || decl[at] == '\n'))
        ++at;
    if (at >= decl.size() || decl[at] != '=')
        return false;
    ++at;
    while (at < decl.size() && (decl[at] == ' ' || decl[at] == '\t' || decl[at] == '\r' || decl[at] == '\n'))
        ++at;
    if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\''))
        return false;
    const char quote = decl[at];
    const qsizetype close = decl.indexOf(quote, at + 1);
    if (close < 0)
        return false;
    *from = at + 1;
    *to = close;
    return true;
}

} // namespace

// ---- nodes --------------------------------------------------------------------------------

QString PlanXmlNode::name() const
{
    return m_node ? fromXml(m_node->name) : QString();
}

int PlanXmlNode::line() const
{
    return m_node ? int(xmlGetLineNo(m_node)) : 0;
}

int PlanXmlNode::childCount() const
{
    return m_node ? int(elementChildren(m_node).size()) : 0;
}

PlanXmlNode PlanXmlNode::child(int index) const
{
    if (!m_node)
        return {};
    const auto &children = elementChildren(m_node);
    return index >= 0 && index < children.size() ? PlanXmlNode(children[index]) : PlanXmlNode();
}

PlanXmlNode PlanXmlNode::findNode(const QString &name) const
{
    if (!m_node)
        return {};
    const QByteArray wanted = name.toUtf8();
    const auto *w = reinterpret_cast<const xmlChar *>(wanted.constData());
    // Iterative pre-order walk: deep documents must not exhaust the stack.
    xmlNode *n = m_node->children;
    while (n) {
        if (n->type == XML_ELEMENT_NODE && xmlStrcasecmp(n->name, w) == 0)
            return PlanXmlNode(n);
        if (n->type == XML_ELEMENT_NODE && n->children) {
            n = n->children;
            continue;
        }
        while (n && !n->next) {
            n = n->parent;
            if (n == m_node)
                return {};
        }
        if (n)
            n = n->next;
    }
    return {};
}

QList<PlanXmlNode> PlanXmlNode::nodesByName(const QString &name) const
{
    QList<PlanXmlNode> out;
    if (!m_node)
        return out;
    const QByteArray wanted = name.toUtf8();
    const auto *w = reinterpret_cast<const xmlChar *>(wanted.constData());
    for (xmlNode *c = m_node->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrcasecmp(c->name, w) == 0)
            out.append(PlanXmlNode(c));
    return out;
}

QString PlanXmlNode::attribute(const QString &name) const
{
    if (!m_node)
        return {};
    const QByteArray wanted = name.toUtf8();
    const auto *w = reinterpret_cast<const xmlChar *>(wanted.constData());
    for (xmlAttr *a = m_node->properties; a; a = a->next) {
        if (xmlStrcasecmp(a->name, w) == 0) {
            const QString v = takeXml(xmlNodeListGetString(m_node->doc, a->children, 1));
            return v.isNull() ? u""_s : v;
        }
    }
    return u""_s;
}

QString PlanXmlNode::text() const
{
    if (!m_node)
        return {};
    const QString v = takeXml(xmlNodeGetContent(m_node));
    return v.isNull() ? u""_s : v;
}

// ---- document -----------------------------------------------------------------------------

static void freeDoc(_xmlDoc *doc)
{
    if (!doc)
        return;
    delete static_cast<ChildCache *>(doc->_private);
    doc->_private = nullptr;
    xmlFreeDoc(doc);
}

PlanXmlDocument::PlanXmlDocument() : m_doc(nullptr, freeDoc) {}

PlanXmlDocument::~PlanXmlDocument() = default;

QByteArray PlanXmlDocument::prepareBytes(const QByteArray &bytes, QByteArray *encoding,
                                         bool *declaredGbkButUtf8)
{
    encoding->clear();
    if (declaredGbkButUtf8)
        *declaredGbkButUtf8 = false;
    // A byte-order mark decides by itself; libxml2 reads UTF-8 and UTF-16 with one.
    if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return bytes;
    // UTF-16 without a mark: libxml2 recognises it by the declaration's first characters.
    if (bytes.startsWith(QByteArrayView("<\0?\0", 4)) || bytes.startsWith(QByteArrayView("\0<\0?", 4)))
        return bytes;
    qsizetype from = 0, to = 0;
    bool hasDeclaration = false;
    if (findDeclaredEncoding(bytes, &from, &to, &hasDeclaration)) {
        if (!isGbkName(bytes.mid(from, to - from)))
            return bytes; // UTF-8 or whatever else is declared: libxml2 honours it
        // Saved as UTF-8 under a GBK declaration (an editor that kept the old declaration):
        // GBK text of any length is never valid UTF-8, so the bytes say what they are.
        if (Gbk::isValidUtf8(bytes) &&
            std::any_of(bytes.begin(), bytes.end(), [](char c) { return c & 0x80; })) {
            if (declaredGbkButUtf8)
                *declaredGbkButUtf8 = true;
            *encoding = "UTF-8";
            return bytes.left(from) + "UTF-8" + bytes.mid(to);
        }
        // GBK family: decoded as GB18030 (their superset) here, so the result does not depend
        // on the iconv build; the declaration is changed to say what the bytes now are.
        const QString text = Gbk::decode(bytes.left(from) + "UTF-8" + bytes.mid(to));
        *encoding = "UTF-8";
        return text.toUtf8();
    }
    // No encoding declared: UTF-8 unless the bytes are not valid UTF-8; legacy files are GBK.
    if (Gbk::isValidUtf8(bytes))
        return bytes;
    *encoding = "UTF-8";
    return Gbk::decode(bytes).toUtf8();
}

void PlanXmlDocument::loadFromFile(const QString &path)
{
    const QString shown = QDir::toNativeSeparators(path);
    QFile file(path);
    // Read-only: other programs may go on reading the file meanwhile.
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(u"规则文件 %1 无法打开：%2"_s.arg(shown, FileErrorInWords(file.errorString())));
    if (file.size() > kMaxFileSize)
        throw AppError(u"规则文件 %1 过大（%2 字节，上限 %3 字节）"_s.arg(shown, QString::number(file.size()),
                                                                          QString::number(kMaxFileSize)));
    QByteArray bytes = file.read(kMaxFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        throw AppError(u"规则文件 %1 读取出错：%2"_s.arg(shown, FileErrorInWords(file.errorString())));
    if (bytes.size() > kMaxFileSize)
        throw AppError(u"规则文件 %1 过大（上限 %2 字节）"_s.arg(shown, QString::number(kMaxFileSize)));
    file.close();
    loadFromBytes(bytes, shown);
}

void PlanXmlDocument::loadFromBytes(const QByteArray &raw, const QString &sourceName)
{
    m_doc.reset();
    m_warnings.clear();
    if (raw.isEmpty())
        throw AppError(u"规则文件 %1 不是有效的 XML：文件为空"_s.arg(sourceName));
    QByteArray encoding;
    bool gbkButUtf8 = false;
    const QByteArray bytes = prepareBytes(raw, &encoding, &gbkButUtf8);
    if (gbkButUtf8)
        m_warnings
            << u"文件声明为 GBK 编码，内容却是 UTF-8，已按 UTF-8 读取；请把声明改为 encoding=\"UTF-8\""_s;
    if (bytes.size() > INT_MAX)
        throw AppError(u"规则文件 %1 过大"_s.arg(sourceName));

    ParseHooks hooks;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt)
        throw AppError(u"规则文件 %1 无法解析：内存不足"_s.arg(sourceName));
    ParseErrors errors;
    ctxt->_private = &errors;
    ctxt->sax->serror = collectError;
    // No XML_PARSE_NOENT, DTDLOAD, DTDVALID or HUGE: entities are not loaded from outside,
    // and libxml2's limits on depth, text length and entity amplification stay on.
    const int options = XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOXINCNODE;
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.constData(), int(bytes.size()), nullptr,
                                      encoding.isEmpty() ? nullptr : encoding.constData(), options);
    const bool wellFormed = ctxt->wellFormed != 0;
    if (!errors.have) {
        if (const xmlError *last = xmlCtxtGetLastError(ctxt); last && last->level >= XML_ERR_ERROR) {
            errors.have = true;
            errors.line = last->line;
            errors.code = last->code;
            errors.message = QString::fromUtf8(last->message ? last->message : "").trimmed();
            if (last->str1)
                errors.element = QString::fromUtf8(last->str1);
        }
    }
    xmlFreeParserCtxt(ctxt);
    if (!doc || !wellFormed || errors.have) {
        if (doc)
            xmlFreeDoc(doc);
        const QString words = ParseErrorInWords(errors);
        const QString reason = !words.isEmpty() ? words : u"文件的格式有错误"_s;
        const QString parser = errors.message.isEmpty() ? QString() : u"解析器：%1"_s.arg(errors.message);
        if (errors.line > 0)
            throw AppError(u"规则文件 %1 不是有效的 XML（第 %2 行）：%3"_s.arg(
                               sourceName, QString::number(errors.line), reason),
                           parser);
        throw AppError(u"规则文件 %1 不是有效的 XML：%2"_s.arg(sourceName, reason), parser);
    }
    doc->_private = new ChildCache;
    m_doc.reset(doc);
}

PlanXmlNode PlanXmlDocument::root() const
{
    return m_doc ? PlanXmlNode(xmlDocGetRootElement(m_doc.get())) : PlanXmlNode();
}
