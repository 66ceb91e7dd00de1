#pragma once
// Which captions of a window do not fit their box: the text width measured
// with the widget's own font against the room the widget gives it, so a
// caption that is cut off, elided or runs over its frame is named.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTextDocument>
#include <QWidget>

#include <QRegularExpression>
#include <QStringList>

#include <functional>

#include "support/screenshot_path.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/text_table.h"

namespace test_support {

inline bool ShownIn(const QWidget* w, const QWidget* root) { return w->isVisibleTo(root) && w->width() > 0; }

// Room for the text of a check box or radio button: its width less the indicator and its gap.
inline int ButtonTextRoom(const QAbstractButton* b) {
    if (qobject_cast<const QCheckBox*>(b) == nullptr && qobject_cast<const QRadioButton*>(b) == nullptr)
        return b->width() - (b->sizeHint().width() - b->fontMetrics().horizontalAdvance(b->text()));
    const bool radio = qobject_cast<const QRadioButton*>(b) != nullptr;
    const QStyle* s = b->style();
    const int indicator = s->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, b);
    const int gap = s->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing, nullptr, b);
    return b->width() - indicator - gap;
}

inline QString PlainText(const QLabel* label) {
    if (label->textFormat() == Qt::PlainText || !Qt::mightBeRichText(label->text())) return label->text();
    QTextDocument doc;
    doc.setHtml(label->text());
    return doc.toPlainText();
}

// One line per caption that does not fit: "class name 'text' needs N, has M".
inline QStringList CaptionsThatDoNotFit(const QWidget* root) {
    QStringList cut;
    auto note = [&](const QWidget* w, const QString& text, int needs, int has) {
        cut << QStringLiteral("%1 %2 '%3' needs %4, has %5")
                   .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text)
                   .arg(needs)
                   .arg(has);
    };
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (!ShownIn(label, root) || label->text().isEmpty() || label->pixmap().isNull() == false) continue;
        const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
        if (label->wordWrap()) {
            const int needs = label->heightForWidth(label->width());
            if (needs > label->height()) note(label, PlainText(label), needs, label->height());
            // A single word wider than the box is cut even when wrapping.
            for (const QString& word : PlainText(label).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
                const int w = label->fontMetrics().horizontalAdvance(word);
                if (w > room.width()) note(label, word, w, room.width());
            }
            continue;
        }
        for (const QString& line : PlainText(label).split(QLatin1Char('\n'))) {
            const int needs = label->fontMetrics().horizontalAdvance(line);
            if (needs > room.width()) note(label, line, needs, room.width());
        }
        const int lines = PlainText(label).count(QLatin1Char('\n')) + 1;
        const int height = lines * label->fontMetrics().height();
        if (height > label->height()) note(label, PlainText(label), height, label->height());
    }
    for (const QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        if (!ShownIn(b, root) || b->text().isEmpty()) continue;
        QString text = b->text();
        text.remove(QLatin1Char('&'));
        const int needs = b->fontMetrics().horizontalAdvance(text);
        const int has = ButtonTextRoom(b);
        if (needs > has) note(b, text, needs, has);
    }
    // Flat buttons carry their painted caption as their accessible name.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        auto* box = dynamic_cast<TPaintBox32*>(w);
        if (box == nullptr || !ShownIn(box, root) || box->accessibleName().isEmpty()) continue;
        const int needs = box->Buffer().TextWidth(box->accessibleName());
        if (needs > box->width()) note(box, box->accessibleName(), needs, box->width());
    }
    for (const QGroupBox* g : root->findChildren<QGroupBox*>()) {
        if (!ShownIn(g, root) || g->title().isEmpty()) continue;
        const int needs = g->fontMetrics().horizontalAdvance(g->title());
        if (needs > g->width()) note(g, g->title(), needs, g->width());
    }
    for (const QTabBar* bar : root->findChildren<QTabBar*>()) {
        if (!ShownIn(bar, root)) continue;
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i)) continue;
            const QRect tab = bar->tabRect(i);
            // The style's room around a tab's text at the density of the bar's
            // own screen, not of the primary one.
            QStyleOption atBarsDensity;
            atBarsDensity.initFrom(bar);
            const int needs = bar->fontMetrics().horizontalAdvance(bar->tabText(i)) +
                              bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &atBarsDensity, bar);
            if (needs > tab.width() || !bar->rect().contains(tab) || tab.right() >= bar->parentWidget()->width()) note(bar, bar->tabText(i), needs, tab.width());
        }
    }
    return cut;
}

// Names a window's cut captions, each under `where`, and keeps its picture
// for a look.
inline void NoteCutCaptions(QWidget& window, const QString& where, QStringList& cut) {
    for (const QString& caption : CaptionsThatDoNotFit(&window)) cut << where + QStringLiteral(": ") + caption;
    const QString name = QString(where).replace(QLatin1Char(' '), QLatin1Char('_'));
    window.grab().save(ScreenshotPath(QStringLiteral("caption_walk_%1.png").arg(name)));
}

// The main window at the two small sizes, in both schemes and languages,
// where every caption must still fit; `each` gets the case's name. The
// window is left in English.
template <typename MainWindow>
void AtEachSmallSizeSchemeAndLanguage(MainWindow& window, const std::function<void(const QString& at)>& each) {
    for (const int32_t scheme : {kSchemeLight, kSchemeDark}) {
        window.SetDisplayColors(scheme, true);
        for (const int32_t lang : {kLangGerman, kLangEnglish}) {
            window.ApplyLanguage(lang, false);
            for (const QSize size : {QSize(950, 520), QSize(990, 720)}) {
                window.resize(size);
                window.show();
                QCoreApplication::processEvents();
                each(QStringLiteral("%1x%2 scheme %3 language %4 ").arg(size.width()).arg(size.height()).arg(scheme).arg(lang));
            }
        }
    }
    window.ApplyLanguage(kLangEnglish, false);
}

}  // namespace test_support
