// ykshots LIBRARY DIR: draws every dialog template of a language resource
// library as the programs show it, one DIR/<id>.png per template, every
// frame (the menu and frame bars of one id) at 600 x 350 pixels with its
// menu bar, toolbar and status panes (holding their placeholders) as
// DIR/frame<id>.png, and every icon at 16 and 32 pixels in DIR/icons.png
// (a toolbar's strip at 16 pixels a cell), so that a person can look at
// them. Runs offscreen unless QT_QPA_PLATFORM says otherwise.
//
// Exit codes: 0 done; 1 bad arguments; 2 the library did not load; 3 an
// image could not be written.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "gui/ui/application.h"
#include "gui/ui/dialog.h"
#include "gui/ui/frame_impl.h"
#include "gui/ui/internal.h"
#include "gui/ui/resource_library.h"
#include "lib/os/program_help.h"

namespace {

// A dialog opened without a loop, drawn, and closed.
class Snapshot : public yk::ui::Dialog {
 public:
  explicit Snapshot(uint32_t id) : Dialog(id) {}
};

QImage DrawTemplate(uint32_t id) {
  Snapshot dialog(id);
  if (!dialog.Create()) return {};
  QWidget* frame = yk::ui::detail::WidgetOf(dialog);
  frame->show();
  QApplication::processEvents();
  QImage image = frame->grab().toImage();
  dialog.DestroyWindow();
  QApplication::processEvents();
  return image;
}

QImage DrawFrame(const yk::ui::ResourceLibrary& library, uint32_t id) {
  yk::ui::FrameWindow frame(id);
  // The title is the window manager's to draw: not in the picture.
  if (!frame.Create("Frame " + std::to_string(id), {0, 0, 600, 350})) return {};
  frame.CreateLineList(yk::resources::kNoControlId);
  if (const yk::resources::FrameBars* bars = library.FindFrameBars(id)) {
    for (size_t i = 0; i < bars->pane_count; ++i) frame.SetPaneText(bars->panes[i], library.Text(bars->panes[i]));
  }
  frame.Show(yk::ui::ShowState::Normal);
  QApplication::processEvents();
  QImage image = yk::ui::detail::WidgetOf(frame)->grab().toImage();
  frame.DestroyWindow();
  QApplication::processEvents();
  return image;
}

// A toolbar's strip, drawn cell by cell at 16 pixels.
QPixmap DrawStrip(const yk::resources::FrameBars& bars) {
  int cells = 0;
  for (size_t i = 0; i < bars.button_count; ++i) cells += bars.buttons[i] != yk::resources::kToolbarSeparator;
  QPixmap strip(std::max(cells, 1) * 16, 16);
  strip.fill(Qt::transparent);
  QPainter painter(&strip);
  for (int cell = 0; cell < cells; ++cell)
    painter.drawPixmap(cell * 16, 0, yk::ui::detail::StripCell(bars.strip, cells, cell, 16));
  return strip;
}

QImage DrawIcons(const yk::ui::ResourceLibrary& library) {
  std::vector<uint32_t> ids;
  std::vector<const yk::resources::FrameBars*> strips;
  for (uint32_t id : library.FrameBarsIds()) strips.push_back(library.FindFrameBars(id));
  for (uint32_t id : library.IconIds()) {
    const bool strip = std::any_of(strips.begin(), strips.end(), [id](auto* bars) { return bars->strip == id; });
    if (!strip) ids.push_back(id);
  }
  constexpr int kCell = 96, kRow = 64;
  int columns = std::clamp(static_cast<int>(ids.size()), 1, 8);
  int rows = std::max<int>(1, (static_cast<int>(ids.size()) + columns - 1) / columns);
  int strip_width = 0;
  for (auto* bars : strips) strip_width = std::max(strip_width, DrawStrip(*bars).width() + 16);
  QImage image(std::max(columns * kCell, strip_width), rows * kRow + static_cast<int>(strips.size()) * 40,
               QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(yk::ui::detail::State().dialog_font);
  for (size_t i = 0; i < ids.size(); ++i) {
    int x = static_cast<int>(i % columns) * kCell, y = static_cast<int>(i / columns) * kRow;
    painter.drawPixmap(x + 8, y + 8 + 8, yk::ui::detail::ResourcePixmap(ids[i], 16));
    painter.drawPixmap(x + 32, y + 8, yk::ui::detail::ResourcePixmap(ids[i], 32));
    painter.setPen(Qt::black);
    painter.drawText(QRect(x, y + 44, kCell, 18), Qt::AlignHCenter, QString::number(ids[i]));
  }
  for (size_t i = 0; i < strips.size(); ++i) {
    const int y = rows * kRow + static_cast<int>(i) * 40;
    painter.drawPixmap(8, y + 4, DrawStrip(*strips[i]));
    painter.drawText(QRect(8, y + 22, image.width() - 16, 18), Qt::AlignLeft,
                     QStringLiteral("strip %1 of frame %2").arg(strips[i]->strip).arg(strips[i]->id));
  }
  return image;
}

constexpr char kUsage[] =
    "usage: ykshots LIBRARY DIR\n"
    "Renders every dialog of the resource library LIBRARY to a PNG file in DIR.\n";

}  // namespace

int main(int argc, char** argv) {
  if (yk::os::PrintUsageIfAsked(argc, argv, kUsage)) return 0;
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  yk::ui::Application app(argc, argv);
  std::string error;
  std::unique_ptr<yk::ui::ResourceLibrary> library = yk::ui::ResourceLibrary::Load(argv[1], nullptr, &error);
  if (!library) {
    std::fprintf(stderr, "ykshots: %s\n", error.c_str());
    return 2;
  }
  app.SetResources(library.get());
  QDir directory(QString::fromLocal8Bit(argv[2]));
  if (!directory.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "ykshots: cannot make %s\n", argv[2]);
    return 3;
  }
  int status = 0;
  for (uint32_t id : library->TemplateIds()) {
    QImage image = DrawTemplate(id);
    QString path = directory.filePath(QString::number(id) + QStringLiteral(".png"));
    if (image.isNull() || !image.save(path)) {
      std::fprintf(stderr, "ykshots: template %u: cannot write %s\n", id, path.toLocal8Bit().constData());
      status = 3;
      continue;
    }
    std::printf("%s\n", path.toLocal8Bit().constData());
  }
  for (uint32_t id : library->FrameBarsIds()) {
    QImage image = DrawFrame(*library, id);
    QString path = directory.filePath(QStringLiteral("frame%1.png").arg(id));
    if (image.isNull() || !image.save(path)) {
      std::fprintf(stderr, "ykshots: frame %u: cannot write %s\n", id, path.toLocal8Bit().constData());
      status = 3;
      continue;
    }
    std::printf("%s\n", path.toLocal8Bit().constData());
  }
  QString icons = directory.filePath(QStringLiteral("icons.png"));
  if (!DrawIcons(*library).save(icons)) {
    std::fprintf(stderr, "ykshots: cannot write %s\n", icons.toLocal8Bit().constData());
    status = 3;
  } else {
    std::printf("%s\n", icons.toLocal8Bit().constData());
  }
  app.SetResources(nullptr);
  return status;
}
