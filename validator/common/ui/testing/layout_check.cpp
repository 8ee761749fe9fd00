/*
 * Finds layout faults in a live window: text that does not fit, controls that overlap or leave
 * their parent, empty controls, a window off the screen. LayoutProblems() shows the window if
 * needed, lets its layouts settle, has a Checker walk the widget tree, takes an optional
 * screenshot and restores the visibility. The order matters, because hidden widgets are skipped
 * and sizes are final just after layout. Properties set through layout_marks.h exempt single
 * widgets from single rules. LaidOutForPeople() turns the resulting list into a test assertion.
 */
#include "validator/common/ui/testing/layout_check.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPicture>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QWindow>
#include <map>
#include <vector>

#include "validator/common/ui/layout_marks.h"

namespace zav::ui::testing {
namespace {

// Widgets that Qt builds from pieces of its own: those pieces are its business, not the window's.
bool IsComposite(const QWidget* widget) {
  // The casts match subclasses too, so a table or text view counts as a scroll area.
  return qobject_cast<const QAbstractScrollArea*>(widget) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
         qobject_cast<const QComboBox*>(widget) != nullptr ||
         qobject_cast<const QLineEdit*>(widget) != nullptr || qobject_cast<const QTabBar*>(widget) != nullptr;
}

// inherits() compares class names as strings, which also reaches Qt's private classes that have no
// public header.
bool IsQtPart(const QWidget* widget) {
  static const char* const kParts[] = {"QSizeGrip",          "QFocusFrame",       "QRubberBand",
                                       "QSplitterHandle",    "QToolBarSeparator", "QToolBarExtension",
                                       "QTableCornerButton", "QMenuBarExtension"};
  if (widget->objectName().startsWith("qt_")) return true;
  for (const char* part : kParts) {
    if (widget->inherits(part)) return true;
  }
  return false;
}

// The viewport of a scroll area: what lies in it may be larger and is scrolled into view.
bool IsScrolledViewport(const QWidget* widget) {
  const auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget());
  return area != nullptr && area->viewport() == widget;
}

QString VisibleText(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (const auto* box = qobject_cast<const QGroupBox*>(widget)) return box->title();
  if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
  return {};
}

QString Name(const QWidget* widget) {
  QString name =
      widget->objectName().isEmpty() ? QString(widget->metaObject()->className()) : widget->objectName();
  QString text = VisibleText(widget).simplified();
  if (!text.isEmpty()) {
    // A longer text ends up at exactly 40 characters: 37 of its own and three dots.
    if (text.size() > 40) text = text.left(37) + "...";
    name += " \"" + text + "\"";
  }
  return name;
}

// Climbs from the widget to the window and prepends, so the outermost name comes first. Qt's own
// parts in between, such as a viewport named "qt_...", are left out unless the problem is about
// that part itself.
QString Path(const QWidget* widget, const QWidget* window) {
  QStringList names;
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    if (!IsQtPart(w) || w == widget) names.prepend(Name(w));
    if (w == window) break;
  }
  return names.join(" > ");
}

QString Size(QSize size) { return QString("%1 x %2").arg(size.width()).arg(size.height()); }
QString Rect(const QRect& rect) {
  return QString("%1 x %2 at %3,%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y());
}

// With TextShowMnemonic the '&' of a shortcut takes no width: "&Open" measures as "Open". For text
// of several lines the widest one counts.
int TextWidth(const QWidget* widget, const QString& text) {
  return widget->fontMetrics().size(Qt::TextShowMnemonic, text).width();
}

// The width and height a widget's text needs, or an empty size where it has no text to fit.
QSize NeededForText(const QWidget* widget) {
  // An empty QSize is -1 x -1 and a 0 makes no demand in that direction, so neither can exceed a
  // real size in CheckOwn().
  const QStyle* style = widget->style();
  const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, widget);
  const int line = widget->fontMetrics().height();
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    if (label->text().isEmpty() || !label->pixmap().isNull()) return {};
    // Wrapped text adapts to the width it gets, so the height at the present width is what has to
    // fit.
    if (label->wordWrap()) return {0, label->heightForWidth(label->width())};
    return label->sizeHint();
  }
  if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
    if (button->text().isEmpty()) return {};
    const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
    // Added up by hand because a style may pad a button's sizeHint() well beyond what its text
    // needs.
    return {TextWidth(button, button->text()) + icon +
                style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, widget) + 2 * frame,
            line};
  }
  if (const auto* tool = qobject_cast<const QToolButton*>(widget)) {
    // An icon-only button without an icon shows its text.
    if (tool->text().isEmpty() ||
        (tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())) {
      return {};
    }
    const bool beside = tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon && !tool->icon().isNull();
    return {TextWidth(tool, tool->text()) + (beside ? tool->iconSize().width() + 4 : 0) + 2 * frame + 4,
            line};
  }
  if (qobject_cast<const QCheckBox*>(widget) != nullptr ||
      qobject_cast<const QRadioButton*>(widget) != nullptr) {
    if (static_cast<const QAbstractButton*>(widget)->text().isEmpty()) return {};
    // The hint's width covers the indicator and its gap; for the height, one line of text is
    // enough.
    return {widget->sizeHint().width(), line};
  }
  if (const auto* box = qobject_cast<const QGroupBox*>(widget)) {
    if (box->title().isEmpty()) return {};
    const int indicator = box->isCheckable() ? style->pixelMetric(QStyle::PM_IndicatorWidth) + 4 : 0;
    return {TextWidth(box, box->title()) + indicator + 16, 0};
  }
  if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
    // An edit field scrolls what is typed; a read-only one shows a value that must be read whole.
    if (!edit->isReadOnly() || edit->text().isEmpty()) return {};
    const QMargins margins = edit->textMargins();
    // An edit field draws '&' as it is, hence horizontalAdvance() instead of TextWidth(). A text
    // of 50 px with a frame of 1 and no margins needs 50 + 2 + 4 + 1 = 57.
    return {edit->fontMetrics().horizontalAdvance(edit->text()) + 2 * frame + 4 + 1 + margins.left() +
                margins.right(),
            0};
  }
  return {};
}

// An empty label is often a mere placeholder, so it counts only if a tool tip or scaled contents
// suggest that something should be seen and it has no frame. A button counts as soon as it has
// neither text nor icon.
bool ShowsNothing(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    const bool empty = label->text().isEmpty() && label->pixmap().isNull() && label->movie() == nullptr &&
                       label->picture().isNull();
    const bool looks_like_control = !label->toolTip().isEmpty() || label->hasScaledContents();
    return empty && looks_like_control && label->frameShape() == QFrame::NoFrame;
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    return button->text().isEmpty() && button->icon().isNull();
  }
  return false;
}

// A background or a picture under others, or a box that pops up in front of them.
bool MayOverlap(const QWidget* widget) {
  return widget->property(kUnderlay).toBool() || widget->property(kPopUp).toBool();
}

// The area that a group box's caption takes at its top.
QRect CaptionArea(const QGroupBox* box) {
  // The empty rectangle intersects nothing, so a box without a title never reports a covered
  // caption.
  if (box->title().isEmpty()) return {};
  const int width = std::min(box->width(), TextWidth(box, box->title()) + 16);
  return QRect(0, 0, width, box->fontMetrics().height());
}

// Collects problems as text while walking one window. problems_ is not cleared between runs, so
// use a fresh Checker for each check.
class Checker {
 public:
  explicit Checker(QWidget* window) : window_(window) {}

  QStringList Run() {
    const QRect screen(QPoint(0, 0), kPersonScreen);
    // The frame includes the title bar, and the screen starts at 0,0: a window at x = -1 is
    // already reported.
    const QRect frame = window_->frameGeometry();
    if (!screen.contains(frame)) {
      Add(window_, QString("window %1 is not inside the %2 screen").arg(Rect(frame), Size(kPersonScreen)));
    }
    // Visit() checks just the children of what it is given, so the window itself needs its own
    // call.
    CheckOwn(window_);
    Visit(window_, false);
    return problems_;
  }

 private:
  void Add(const QWidget* widget, const QString& what) { problems_ << Path(widget, window_) + ": " + what; }

  // `in_composite`: `parent` is a part of a widget that Qt composes (its viewport's contents aside).
  void Visit(QWidget* parent, bool in_composite) {
    std::vector<QWidget*> own;
    // For a scroll area this is true, so its viewport and scroll bars go unchecked. For the
    // viewport it turns false again, and the contents placed there by the window are checked like
    // other widgets.
    const bool children_in_composite = (in_composite || IsComposite(parent)) && !IsScrolledViewport(parent);
    for (QObject* object : parent->children()) {
      auto* child = qobject_cast<QWidget*>(object);
      // A child dialog is a window of its own, and a hidden child, such as a tab page not in
      // front, takes its whole subtree out of the check.
      if (child == nullptr || child->isWindow() || !child->isVisible()) continue;
      if (!children_in_composite && !IsQtPart(child)) {
        own.push_back(child);
        CheckOwn(child);
        // Both rectangles are in the parent's coordinates. In a parent 100 px wide, a child 30 px
        // wide at x = 80 ends at 110 and is reported.
        if (!IsScrolledViewport(parent) && !parent->property(kMovesChildren).toBool() &&
            !parent->rect().contains(child->geometry())) {
          Add(child, QString("%1 reaches out of its parent (%2)")
                         .arg(Rect(child->geometry()), Size(parent->size())));
        }
      }
      // Descends even into unchecked parts, since the window's own widgets may lie below them, as
      // in a viewport.
      Visit(child, children_in_composite);
    }
    // Runs after the loop, when own is complete. Widgets under different parents are not compared.
    CheckSiblings(own);
    if (const auto* box = qobject_cast<const QGroupBox*>(parent)) {
      const QRect caption = CaptionArea(box);
      for (const QWidget* child : own) {
        if (caption.intersects(child->geometry())) Add(child, "covers the caption of its group box");
      }
    }
  }

  void CheckOwn(const QWidget* widget) {
    if (widget->width() <= 0 || widget->height() <= 0) {
      Add(widget, "visible with no size (" + Size(widget->size()) + ")");
      // Without a size, the text checks below would just repeat the same problem.
      return;
    }
    if (ShowsNothing(widget)) Add(widget, "shows nothing: no text and no picture");
    // The mark lifts the text check alone; size and emptiness have been checked by now.
    if (widget->property(kElidesOnPurpose).toBool()) return;
    const QSize needed = NeededForText(widget);
    // At most one message per widget, width first. A wrapped label that needs 0 x 48 and is 32 px
    // high passes the width test and fails on height.
    if (needed.width() > widget->width()) {
      Add(widget, QString("text needs %1 px, has %2").arg(needed.width()).arg(widget->width()));
    } else if (needed.height() > widget->height()) {
      Add(widget, QString("text needs %1 px of height, has %2").arg(needed.height()).arg(widget->height()));
    }
  }

  void CheckSiblings(const std::vector<QWidget*>& own) {
    for (std::size_t i = 0; i < own.size(); ++i) {
      // Starting at i + 1 takes each pair once. The later child gets the report, as Qt stacks it
      // above the earlier one.
      for (std::size_t j = i + 1; j < own.size(); ++j) {
        if (MayOverlap(own[i]) || MayOverlap(own[j])) continue;
        if (!own[i]->geometry().intersects(own[j]->geometry())) continue;
        Add(own[j], "overlaps " + Name(own[i]) + " (" +
                        Rect(own[i]->geometry().intersected(own[j]->geometry())) + ")");
      }
    }
  }

  QWidget* window_;
  QStringList problems_;
};

// With ZAV_SCREENSHOTS naming a folder, each window checked is also saved there as a PNG named by the
// test and the window ("Suite.Test-Window-1.png"), as the screen shows it.
void SaveScreenshot(QWidget* window) {
  const QString folder = qEnvironmentVariable("ZAV_SCREENSHOTS");
  if (folder.isEmpty()) return;
  // Counts across the whole test run, so a second check of the same window in one test is saved as
  // "-2" and does not overwrite the first.
  static std::map<QString, int> taken;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const QString name =
      window->objectName().isEmpty() ? window->metaObject()->className() : window->objectName();
  // Drops the namespaces of a class name. Parameterized tests have '/' in their names, which would
  // otherwise be taken for subfolders.
  const QString base = QString("%1.%2-%3")
                           .arg(test != nullptr ? test->test_suite_name() : "",
                                test != nullptr ? test->name() : "", name.section("::", -1))
                           .replace('/', '_');
  // On a real display, the window is drawn once the server has mapped it.
  QElapsedTimer waited;
  waited.start();
  // Bounded to about two seconds, so a window that is never exposed cannot hang the test.
  while (window->windowHandle() != nullptr && !window->windowHandle()->isExposed() &&
         waited.elapsed() < 2000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  QPixmap picture;
  // With xcb the grab comes from the screen and includes the window frame. Elsewhere, or if that
  // grab fails, the widget draws itself without the frame.
  if (QScreen* screen = window->screen(); screen != nullptr && QGuiApplication::platformName() == "xcb") {
    picture = screen->grabWindow(0, window->frameGeometry().x(), window->frameGeometry().y(),
                                 window->frameGeometry().width(), window->frameGeometry().height());
  }
  if (picture.isNull()) picture = window->grab();
  QDir().mkpath(folder);
  picture.save(QString("%1/%2-%3.png").arg(folder, base).arg(++taken[base]));
}

// Laying out one widget can post layout requests for those inside it, so a single round may leave
// nested layouts unfinished.
void Settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
  }
}

}  // namespace

QStringList LayoutProblems(QWidget* window) {
  // A child widget may be passed in; the whole window around it is checked.
  QWidget* top = window->window();
  const bool was_hidden = !top->isVisible();
  // Children of a window that is not shown count as invisible, and Visit() would skip them.
  if (was_hidden) top->show();
  Settle();
  QStringList problems = Checker(top).Run();
  SaveScreenshot(top);
  if (was_hidden) top->hide();
  return problems;
}

::testing::AssertionResult LaidOutForPeople(QWidget* window) {
  const QStringList problems = LayoutProblems(window);
  if (problems.isEmpty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << window->window()->objectName().toStdString()
                                       << " as a person sees it:\n  " << problems.join("\n  ").toStdString();
}

}  // namespace zav::ui::testing
