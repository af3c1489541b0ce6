/*
 * Draws SVG resources into transparent pixmaps. StripCell does the rendering; ResourcePixmap
 * treats an icon as a strip of one cell, ResourceIcon collects it at several sizes, and ImageList
 * keeps one drawn picture per index for controls. A failed drawing travels up as a null pixmap,
 * which ImageList turns into -1 without adding anything.
 */
#include "gui/ui/image_list.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <vector>

#include "gui/ui/application.h"
#include "gui/ui/internal.h"
#include "gui/ui/resource_library.h"

namespace yk::ui {

namespace detail {

// ids and icons run in parallel: Add appends to both and nothing removes, so an index stays valid.
struct ImageListImpl {
  int size = 16;
  std::vector<uint32_t> ids;
  std::vector<QIcon> icons;
};

// With 5 cells of 16 pixels and index 2, the strip is drawn 80 wide from x = -32, so its pixels 32
// to 48 land on the pixmap.
QPixmap StripCell(uint32_t strip, int cells, int index, int size) {
  const ResourceLibrary* resources = Application::Resources();
  const resources::Icon* icon = resources != nullptr ? resources->FindIcon(strip) : nullptr;
  if (icon == nullptr || icon->svg == nullptr || cells <= 0 || index < 0 || index >= cells) return {};
  QSvgRenderer renderer(QByteArray(icon->svg));
  if (!renderer.isValid()) return {};
  QPixmap pixmap(size, size);
  // A new QPixmap starts with undefined content.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The whole strip, shifted so that cell `index` falls on the pixmap.
  renderer.render(&painter, QRectF(-index * size, 0, cells * size, size));
  return pixmap;
}

QPixmap ResourcePixmap(uint32_t icon_id, int size) { return StripCell(icon_id, 1, 0, size); }

QIcon ResourceIcon(uint32_t icon_id) {
  QIcon icon;
  for (int size : {16, 24, 32, 48}) {
    QPixmap pixmap = ResourcePixmap(icon_id, size);
    // One size that fails gives up the whole icon.
    if (pixmap.isNull()) return {};
    icon.addPixmap(pixmap);
  }
  return icon;
}

QIcon ImageListIcon(const ImageList* images, int index) {
  if (images == nullptr || index < 0 || index >= images->GetImageCount()) return {};
  return images->impl()->icons[static_cast<size_t>(index)];
}

}  // namespace detail

ImageList::ImageList(int size) : impl_(std::make_unique<detail::ImageListImpl>()) { impl_->size = size; }

ImageList::~ImageList() = default;

int ImageList::Add(uint32_t icon_id) {
  QPixmap pixmap = detail::ResourcePixmap(icon_id, impl_->size);
  if (pixmap.isNull()) return -1;
  impl_->ids.push_back(icon_id);
  impl_->icons.emplace_back(pixmap);
  return static_cast<int>(impl_->ids.size()) - 1;
}

int ImageList::GetImageCount() const { return static_cast<int>(impl_->ids.size()); }

int ImageList::size() const { return impl_->size; }

uint32_t ImageList::IconId(int index) const {
  return index >= 0 && index < GetImageCount() ? impl_->ids[static_cast<size_t>(index)] : 0;
}

}  // namespace yk::ui
