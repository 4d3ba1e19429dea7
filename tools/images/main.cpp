// reportcheck-paint-images DIR: paints the main window's JPEG pictures into DIR (the banner,
// its two strips and the five command pictures). The output is committed in app/images/.
// reportcheck-paint-images --icons DIR: paints the program's icon at the sizes of the hicolor
// theme; the build runs this for the package. Run it with QT_QPA_PLATFORM=offscreen.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

const QColor kGold(0xff, 0xd7, 0x5e);
const QColor kDeepRed(0x9e, 0x0b, 0x0f);

// The banner's red runs top to bottom only, so the strip beside it and the corners of the
// pictures (which sit on it from row 24) continue it without a seam.
QColor bannerRed(double y)
{
    const double t = qBound(0.0, y / 120.0, 1.0);
    const QColor top(0xd9, 0x1a, 0x1a), bottom(0xa8, 0x0c, 0x10);
    return QColor::fromRgbF(top.redF() + (bottom.redF() - top.redF()) * t,
                            top.greenF() + (bottom.greenF() - top.greenF()) * t,
                            top.blueF() + (bottom.blueF() - top.blueF()) * t);
}

void fillBannerRed(QPainter &p, const QRect &r, int yOffset)
{
    QLinearGradient g(0, -yOffset, 0, 120 - yOffset);
    for (int i = 0; i <= 10; ++i)
        g.setColorAt(i / 10.0, bannerRed(i * 12.0));
    p.fillRect(r, g);
}

QFont cjk(int pixelSize, bool bold = true)
{
    QFont f(u"WenQuanYi Micro Hei"_s);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

void star(QPainter &p, QPointF c, double r, const QColor &colour)
{
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const double a = -M_PI / 2 + i * M_PI / 5;
        const double rr = (i % 2) ? r * 0.4 : r;
        const QPointF pt(c.x() + rr * std::cos(a), c.y() + rr * std::sin(a));
        i ? path.lineTo(pt) : path.moveTo(pt);
    }
    path.closeSubpath();
    p.fillPath(path, colour);
}

QImage banner()
{
    QImage img(1024, 120, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    fillBannerRed(p, img.rect(), 0);

    // A soft light behind the title and golden rays sweeping right.
    QRadialGradient glow(QPointF(170, 50), 260);
    glow.setColorAt(0, QColor(255, 190, 90, 110));
    glow.setColorAt(1, QColor(255, 190, 90, 0));
    p.fillRect(img.rect(), glow);
    p.setPen(QPen(QColor(255, 215, 94, 60), 2));
    for (int i = 0; i < 7; ++i) {
        QPainterPath wave;
        wave.moveTo(0, 92 + i * 4);
        wave.cubicTo(300, 60 + i * 6, 600, 130 + i * 2, 1024, 70 + i * 5);
        p.drawPath(wave);
    }

    star(p, QPointF(48, 52), 30, kGold);
    for (int i = 0; i < 4; ++i) {
        const double a = -M_PI / 2.6 + i * M_PI / 7.5;
        star(p, QPointF(48 + 46 * std::cos(a) + 8, 52 + 40 * std::sin(a)), 8, kGold);
    }

    // The title with a dark shadow so it reads on the red.
    p.setFont(cjk(44));
    p.setPen(QColor(0x5a, 0x00, 0x00));
    p.drawText(QRect(112, 10, 420, 64), Qt::AlignLeft | Qt::AlignVCenter, u"报表审核系统"_s);
    p.setPen(kGold);
    p.drawText(QRect(110, 8, 420, 64), Qt::AlignLeft | Qt::AlignVCenter, u"报表审核系统"_s);
    p.setFont(cjk(15, false));
    p.setPen(QColor(0xff, 0xf1, 0xc8));
    p.drawText(QRect(114, 70, 420, 24), Qt::AlignLeft | Qt::AlignVCenter,
               u"党内统计年报表 · 报表校核系统单机版"_s);
    return img;
}

QImage strip()
{
    QImage img(11, 120, QImage::Format_RGB32);
    QPainter p(&img);
    fillBannerRed(p, img.rect(), 0);
    return img;
}

QImage edge()
{
    // The bottom of the banner panel: a golden rule over deep red.
    QImage img(10, 10, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(img.rect(), kDeepRed);
    p.fillRect(QRect(0, 1, 10, 3), kGold);
    return img;
}

// A command picture: a light tile on the banner's red, the icon above, the command below.
QImage tile(const QString &caption, const std::function<void(QPainter &)> &icon)
{
    QImage img(88, 88, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    fillBannerRed(p, img.rect(), 24);
    QLinearGradient face(0, 0, 0, 88);
    face.setColorAt(0, QColor(0xff, 0xfb, 0xf0));
    face.setColorAt(1, QColor(0xf6, 0xe3, 0xb4));
    p.setPen(QPen(kGold, 2));
    p.setBrush(face);
    p.drawRoundedRect(QRectF(2, 2, 84, 84), 12, 12);
    p.save();
    icon(p);
    p.restore();
    p.setFont(cjk(caption.size() > 4 ? 13 : 15));
    p.setPen(QColor(0x8a, 0x0a, 0x0a));
    p.drawText(QRect(2, 60, 84, 22), Qt::AlignCenter, caption);
    return img;
}

void checkMark(QPainter &p, QPointF at, double s, const QColor &c)
{
    QPainterPath m;
    m.moveTo(at.x() - s, at.y());
    m.lineTo(at.x() - s * 0.3, at.y() + s * 0.7);
    m.lineTo(at.x() + s, at.y() - s * 0.8);
    p.setPen(QPen(c, s * 0.45, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(m);
}

void chooseIcon(QPainter &p)
{
    // An organization tree: one unit above, three below, the chosen one ticked.
    const QColor line(0x70, 0x40, 0x20), box(0xc4, 0x1c, 0x1c);
    p.setPen(QPen(line, 2));
    p.drawLine(44, 22, 44, 30);
    p.drawLine(22, 30, 66, 30);
    for (int x : {22, 44, 66})
        p.drawLine(x, 30, x, 36);
    p.setPen(Qt::NoPen);
    p.setBrush(box);
    p.drawRoundedRect(QRectF(34, 8, 20, 14), 3, 3);
    for (int x : {22, 44, 66}) {
        p.setBrush(x == 66 ? QColor(0x2e, 0x8b, 0x3a) : box);
        p.drawRoundedRect(QRectF(x - 9, 36, 18, 16), 3, 3);
    }
    checkMark(p, QPointF(66, 44), 5, Qt::white);
}

void checkIcon(QPainter &p)
{
    // A report sheet under a magnifying glass with a tick: the check.
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(18, 8, 34, 46));
    p.setPen(QPen(QColor(0xa0, 0xa0, 0xa0), 1.5));
    for (int y = 16; y < 50; y += 7)
        p.drawLine(23, y, 47, y);
    p.setPen(QPen(QColor(0x8a, 0x5a, 0x20), 6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(62, 44), QPointF(72, 55));
    p.setPen(QPen(QColor(0xc4, 0x1c, 0x1c), 4));
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QPointF(53, 34), 12, 12);
    checkMark(p, QPointF(53, 34), 6, QColor(0x2e, 0x8b, 0x3a));
}

void exportIcon(QPainter &p)
{
    // A green workbook with its grid and an X, an arrow leaving it.
    const QColor green(0x1d, 0x6f, 0x42);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(30, 10, 36, 44));
    p.setPen(QPen(green, 1.2));
    for (int y = 18; y < 54; y += 9)
        p.drawLine(30, y, 66, y);
    for (int x = 42; x < 66; x += 12)
        p.drawLine(x, 10, x, 54);
    p.setPen(QPen(green, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(30, 10, 36, 44));
    p.setPen(Qt::NoPen);
    p.setBrush(green);
    p.drawRoundedRect(QRectF(14, 18, 28, 28), 3, 3);
    p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(21, 25), QPointF(35, 39));
    p.drawLine(QPointF(35, 25), QPointF(21, 39));
    p.setPen(QPen(QColor(0xc4, 0x1c, 0x1c), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(56, 48), QPointF(74, 48));
    p.drawLine(QPointF(68, 42), QPointF(74, 48));
    p.drawLine(QPointF(68, 54), QPointF(74, 48));
}

void printIcon(QPainter &p)
{
    // A printer with a sheet coming out.
    p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(28, 8, 32, 16));
    p.setBrush(QColor(0x5a, 0x5f, 0x6a));
    p.drawRoundedRect(QRectF(14, 22, 60, 22), 4, 4);
    p.setBrush(QColor(0x2e, 0x8b, 0x3a));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(66, 29), 2.5, 2.5);
    p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(24, 36, 40, 20));
    p.setPen(QPen(QColor(0xa0, 0xa0, 0xa0), 1.5));
    p.drawLine(29, 43, 59, 43);
    p.drawLine(29, 49, 52, 49);
}

void closeIcon(QPainter &p)
{
    // A red round button with a white cross.
    QRadialGradient g(QPointF(40, 24), 26);
    g.setColorAt(0, QColor(0xf0, 0x50, 0x40));
    g.setColorAt(1, QColor(0xb0, 0x10, 0x10));
    p.setPen(QPen(QColor(0x80, 0x00, 0x00), 1.5));
    p.setBrush(g);
    p.drawEllipse(QPointF(44, 32), 22, 22);
    p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(35, 23), QPointF(53, 41));
    p.drawLine(QPointF(53, 23), QPointF(35, 41));
}

// The program's icon for the desktop menu: a report sheet with a tick on the banner's red,
// under a golden star. Drawn on a 256-unit square and scaled, so every size is painted, not
// resampled.
QImage appIcon(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);
    QLinearGradient red(0, 0, 0, 256);
    red.setColorAt(0, bannerRed(0));
    red.setColorAt(1, kDeepRed);
    p.setPen(QPen(kGold, 8));
    p.setBrush(red);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xfb, 0xf0));
    p.drawRoundedRect(QRectF(62, 56, 132, 164), 10, 10);
    p.setPen(QPen(QColor(0xc8, 0xb0, 0x80), 8, Qt::SolidLine, Qt::RoundCap));
    for (int y = 96; y <= 132; y += 18)
        p.drawLine(84, y, 172, y);
    checkMark(p, QPointF(128, 176), 30, QColor(0x2e, 0x8b, 0x3a));
    star(p, QPointF(196, 60), 38, kGold);
    return img;
}

// The hicolor theme's sizes: DIR/NxN/apps/reportcheck.png.
int paintIcons(const QDir &dir)
{
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString sub = u"%1x%1/apps"_s.arg(size);
        const QString path = dir.filePath(sub + u"/reportcheck.png"_s);
        if (!QDir().mkpath(dir.filePath(sub)) || !appIcon(size).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args.first() == u"--icons"_s)
        return paintIcons(QDir(args.at(1)));
    if (args.size() != 1) {
        std::fputs("usage: reportcheck-paint-images DIR | --icons DIR\n", stderr);
        return 2;
    }
    const QDir dir(args.first());
    if (!dir.exists() && !QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(dir.path()));
        return 2;
    }
    const struct
    {
        QString name;
        QImage image;
    } images[] = {
        {u"banner.jpg"_s, banner()},
        {u"strip.jpg"_s, strip()},
        {u"edge.jpg"_s, edge()},
        {u"checkunit.jpg"_s, tile(u"选择单位"_s, chooseIcon)},
        {u"check.jpg"_s, tile(u"校核"_s, checkIcon)},
        {u"export.jpg"_s, tile(u"导出Excel"_s, exportIcon)},
        {u"print.jpg"_s, tile(u"打印"_s, printIcon)},
        {u"close.jpg"_s, tile(u"关闭"_s, closeIcon)},
    };
    for (const auto &i : images) {
        const QString path = dir.filePath(i.name);
        if (!i.image.save(path, "JPEG", 95)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
