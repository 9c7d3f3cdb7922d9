// The safe subset of rich text that a map's description keeps, and the document that loads no
// resource whatever the markup names: a picture path, /dev/zero, a style sheet.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextFragment>

#include "ui/text/RichTextSanitizer.h"
#include "ui/text/SafeTextDocument.h"
#include "ui/text/ServiceText.h"

namespace {

// The pictures a laid-out document holds, and whether any of them got pixels.
int imagesIn(QTextDocument& document) {
  // Walks every block and every fragment in it; a fragment counts as a picture when its character
  // format is an image format, so 0 means no image tag in the markup survived into the document.
  int images = 0;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it)
      images += it.fragment().charFormat().isImageFormat() ? 1 : 0;
  }
  return images;
}

// Lays the document out and paints it, as a widget showing it would.
void layOutAndPaint(QTextDocument& document) {
  // A fixed width gives the layout a definite size; asking for the document size then forces the
  // layout to run, so any resource the layout needs has been asked for before a test reads the
  // counts.
  document.setTextWidth(400);
  (void)document.documentLayout()->documentSize();
  QImage canvas(400, 400, QImage::Format_ARGB32);
  QPainter painter(&canvas);
  // Painting is the other point where a document fetches image data, so a test that checks
  // refusals after this call covers both layout and drawing.
  document.drawContents(&painter);
}

// Each test gets its own temporary folder holding a real 64 by 64 red PNG named secret.png. SetUp
// asserts the save worked, so a null resource later means the document refused it, not that the
// file was missing.
class RichTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_picture = m_dir.filePath(QStringLiteral("secret.png"));
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(m_picture));
  }
  QTemporaryDir m_dir;
  QString m_picture;
};

TEST_F(RichTextTest, TheSafeDocumentLoadsNoResourceWhereAPlainOneReadsTheDisk) {
  const QString html = QStringLiteral(
                           "<html><head><link rel=\"stylesheet\" href=\"%1.css\"/>"
                           "</head><body><p>a<img src=\"/dev/zero\">b"
                           "<img src=\"%1\"><img src=\"file://%1\"></p>"
                           "<table background=\"%1\"><tr><td>c</td></tr></table>"
                           "<p style=\"background-image:url(%1)\">d</p></body></html>")
                           .arg(m_picture);
  // The fault shown: an ordinary document reads the local picture.
  QTextDocument plain;
  plain.setHtml(html);
  // A plain document returns the picture for its local URL, which shows the file is readable; the
  // safe document's null result for the same URL below therefore comes from the refusal alone.
  EXPECT_FALSE(
      plain.resource(QTextDocument::ImageResource, QUrl::fromLocalFile(m_picture)).isNull());

  SafeTextDocument safe;
  safe.setHtml(html);
  layOutAndPaint(safe);
  // At least three requests are expected, counting the style sheet and the pictures.
  EXPECT_GE(safe.refusedResources(), 3);  // the style sheet and the pictures were asked for
  EXPECT_TRUE(safe.resource(QTextDocument::ImageResource, QUrl::fromLocalFile(m_picture)).isNull());
  EXPECT_TRUE(
      safe.resource(QTextDocument::ImageResource, QUrl(QStringLiteral("/dev/zero"))).isNull());
  // Refusing resources keeps the text around the pictures.
  EXPECT_TRUE(safe.toPlainText().contains(QLatin1Char('a')));
}

TEST_F(RichTextTest, TheSanitiserKeepsFormattingAndWebLinksOnly) {
  struct Case {
    const char* name;
    QString html;
    QStringList kept;     // pieces the safe text holds
    QStringList dropped;  // pieces it must not hold
  };
  const Case cases[] = {
      {"formatting",
       QStringLiteral("<html><h3>标题</h3><p><b>粗</b><i>斜</i><u>下</u><s>删</s>"
                      "<span style=\"color:#00ff00\">绿</span><br>下一行</p>"
                      "<ul><li>一</li></ul><ol><li>二</li></ol></html>"),
       {QStringLiteral("<h3>"), QStringLiteral("标题</b></h3>"), QStringLiteral("<b>粗</b>"),
        QStringLiteral("<i>斜</i>"), QStringLiteral("<u>下</u>"), QStringLiteral("<s>删</s>"),
        QStringLiteral("<span style=\"color:#00ff00\">绿</span>"), QStringLiteral("<br>下一行"),
        QStringLiteral("\u2022 一"), QStringLiteral("1. 二")},
       {}},
      {"pictures",
       QStringLiteral("<html><p>x<img src=\"/dev/zero\"><img src=\"SECRET\">y</p>"),
       {QStringLiteral("xy")},
       {QStringLiteral("<img"), QStringLiteral("/dev/zero"), QStringLiteral("secret")}},
      {"links",
       QStringLiteral(
           "<html><a href=\"https://example.org/a?b=1&amp;c=2\">好</a>"
           "<a href=\"file:///etc/shadow\">坏1</a><a href=\"javascript:alert(1)\">坏2</a>"
           "<a href=\"/usr/bin/xterm\">坏3</a><a href=\"data:text/html,x\">坏4</a>"),
       {QStringLiteral("<a href=\"https://example.org/a?b=1&amp;c=2\">好</a>"),
        QStringLiteral("坏1"), QStringLiteral("坏2"), QStringLiteral("坏3"), QStringLiteral("坏4")},
       {QStringLiteral("file:"), QStringLiteral("javascript"), QStringLiteral("xterm"),
        QStringLiteral("data:")}},
      {"styles and scripts",
       QStringLiteral("<html><head><style>p{background-image:url(SECRET)}</style>"
                      "<script>alert(1)</script></head><body><p style=\"background-image:"
                      "url(SECRET);font-size:900px\" bgcolor=\"red\">t</p>"
                      "<table background=\"SECRET\"><tr><td>格</td></tr></table></body></html>"),
       {QStringLiteral("<p>t</p>"), QStringLiteral("<p>格</p>")},
       {QStringLiteral("secret"), QStringLiteral("alert"), QStringLiteral("900"),
        QStringLiteral("style=\"b")}},
      {"escaped text stays text",
       QStringLiteral("<html><p>&lt;img src=/dev/zero&gt; &amp; \"q\"</p>"),
       {QStringLiteral("&lt;img src=/dev/zero&gt; &amp; &quot;q&quot;")},
       {QStringLiteral("<img")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString html = c.html;
    // SECRET becomes the real path, which contains secret.png, so the case-insensitive check for
    // "secret" below catches any trace of the path left in the output.
    html.replace(QStringLiteral("SECRET"), m_picture);
    const QString safe = RichTextSanitizer::sanitize(html);
    for (const QString& piece : c.kept)
      EXPECT_TRUE(safe.contains(piece)) << piece.toStdString() << " in " << safe.toStdString();
    // Kept pieces must match exactly, but dropped pieces are checked case-insensitively, so a
    // dropped scheme or path cannot pass by a change of case.
    for (const QString& piece : c.dropped) {
      EXPECT_FALSE(safe.contains(piece, Qt::CaseInsensitive))
          << piece.toStdString() << " in " << safe.toStdString();
    }
    // Shown in the safe document, it asks for nothing and holds no picture.
    SafeTextDocument document;
    document.setHtml(safe);
    layOutAndPaint(document);
    // Sanitised output shown in the safe document must ask for nothing at all, which is stricter
    // than the first test, where refusals were expected.
    EXPECT_EQ(document.refusedResources(), 0);
    EXPECT_EQ(imagesIn(document), 0);
  }
}

TEST_F(RichTextTest, SizesAreBounded) {
  // A huge description is cut before it is read; many small pieces cannot blow the output up.
  const QString huge =
      QStringLiteral("<html>") + QStringLiteral("<b>x</b><i>y</i>").repeated(200000);
  // The input is 6 + 16 × 200000 = 3200006 characters. The output may exceed MAX_OUTPUT_CHARS by
  // at most 1024, and more than 1000 characters must remain, so the text is cut rather than
  // emptied.
  const QString safe = RichTextSanitizer::sanitize(huge);
  EXPECT_LE(safe.size(), RichTextSanitizer::MAX_OUTPUT_CHARS + 1024);
  EXPECT_GT(safe.size(), 1000);
  // bounded cuts a longer string to the limit and returns a shorter one unchanged.
  EXPECT_EQ(servicetext::bounded(QString(100, QLatin1Char('a')), 10).size(), 10);
  EXPECT_EQ(servicetext::bounded(QStringLiteral("短"), 10), QStringLiteral("短"));
}

TEST_F(RichTextTest, ColoursTooltipsAndCountsFromTheService) {
  const QString fallback = QStringLiteral("#F2B632");
  const struct {
    const char* color;
    bool kept;
  } colors[] = {{"#f00", true},
                {"#00FF00", true},
                {"red", true},
                {"DarkSlateBlue", true},
                {"red;background-image:url(/dev/zero)", false},
                {"url(/some/picture.png)", false},
                {"#12345", false},
                {"#1234567", false},
                {"", false},
                {"red\"><img src=/dev/zero>", false},
                {"rgb(1,2,3)", false}};
  for (const auto& c : colors) {
    SCOPED_TRACE(c.color);
    const QString color = QString::fromUtf8(c.color);
    // Only a 3- or 6-digit hex value or a bare colour name is kept as given. Any other length, an
    // empty string, rgb(), or a value carrying extra CSS or markup gets the fallback instead.
    EXPECT_EQ(servicetext::safeColor(color, fallback), c.kept ? color : fallback);
  }

  // A tooltip of markup reads as the markup itself.
  const QString markup = QStringLiteral("<img src=/dev/zero><b>粗</b>");
  const QString tip = servicetext::plainToolTip(markup);
  SafeTextDocument shown;
  // A tooltip is shown as rich text when mightBeRichText says so. Either way, the shown plain text
  // must equal the original markup and hold no image.
  if (Qt::mightBeRichText(tip))
    shown.setHtml(tip);
  else
    shown.setPlainText(tip);
  EXPECT_EQ(shown.toPlainText(), markup);
  EXPECT_EQ(imagesIn(shown), 0);

  const struct {
    long long total;
    int perPage;
    int pages;
  } pages[] = {{0, 16, 1},
               {-5, 16, 1},
               {16, 16, 1},
               {17, 16, 2},
               {INT_MAX, 16, 134217728},
               {INT_MAX, 12, 178956971},
               {1LL << 40, 16, 134217728}};
  // pageCount rounds up and returns at least 1: for example 17/16 gives 2, INT_MAX/12 gives
  // 178956971, and 0 or -5 give 1. 2^40/16 would be 2^36, yet the expected count is the same as
  // for INT_MAX, so a large total is held within the int range before dividing.
  for (const auto& p : pages) EXPECT_EQ(servicetext::pageCount(p.total, p.perPage), p.pages);
  // clampCount caps a count above INT_MAX at MAX_SHOWN_COUNT, turns a negative count into 0 and
  // returns a count in range unchanged.
  EXPECT_EQ(servicetext::clampCount(static_cast<long long>(INT_MAX) + 1),
            servicetext::MAX_SHOWN_COUNT);
  EXPECT_EQ(servicetext::clampCount(INT_MIN), 0);
  EXPECT_EQ(servicetext::clampCount(12), 12);
}

}  // namespace
