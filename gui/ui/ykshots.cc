// ykshots LIBRARY DIR: draws every dialog template of a language resource
// library as the programs show it, one DIR/<id>.png per template, and
// every icon at 16 and 32 pixels in DIR/icons.png, so that a person can
// look at them. Runs offscreen unless QT_QPA_PLATFORM says otherwise.
//
// Exit codes: 0 done; 1 bad arguments; 2 the library did not load; 3 an
// image could not be written.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <cstdio>
#include <memory>
#include <string>

#include "gui/ui/application.h"
#include "gui/ui/dialog.h"
#include "gui/ui/internal.h"
#include "gui/ui/resource_library.h"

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

QImage DrawIcons(const yk::ui::ResourceLibrary& library) {
  std::vector<uint32_t> ids = library.IconIds();
  constexpr int kCell = 96, kRow = 64;
  int columns = std::clamp(static_cast<int>(ids.size()), 1, 8);
  int rows = std::max<int>(1, (static_cast<int>(ids.size()) + columns - 1) / columns);
  QImage image(columns * kCell, rows * kRow, QImage::Format_ARGB32);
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
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ykshots LIBRARY DIR\n");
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
