/*
 * Presents the line store as a flat Qt list model, bracketing row changes with the signals views
 * need and giving all rows one shared width, taken from the longest line.
 */
#include "gui/tracer/trace_list_model.h"

#include <algorithm>

#include <QSize>
#include <QString>

namespace yk::tracer {

void TraceListModel::Add(TraceLine line, bool fixed, uint32_t max_lines) {
  const size_t drop = store_.DropCountForAdd(fixed, max_lines);
  // Estimated from the byte count, not measured: 10 bytes at font width 8 give 83.
  const int width = static_cast<int>(line.text.size()) * font_width_ + 3;
  if (width > extent_) {
    extent_ = width;
    if (store_.size() > 0) {
      emit dataChanged(index(0), index(static_cast<int>(store_.size()) - 1), {Qt::SizeHintRole});
    }
  }
  // Dropping lines leaves extent_ alone, so it can exceed the longest line left until Clear or
  // SetMetrics resets it.
  if (drop > 0) {
    beginRemoveRows(QModelIndex(), 0, static_cast<int>(std::min(drop, store_.size())) - 1);
    store_.DropFront(drop);
    endRemoveRows();
  }
  const int row = static_cast<int>(store_.size());
  beginInsertRows(QModelIndex(), row, row);
  // Room was made above, so no limit is passed; a drop in here would bypass the row signals.
  store_.Add(std::move(line), false, 0);
  endInsertRows();
}

void TraceListModel::Clear() {
  beginResetModel();
  store_.Clear();
  extent_ = 0;
  endResetModel();
}

void TraceListModel::SetMetrics(int font_width, int row_height) {
  beginResetModel();
  font_width_ = font_width;
  row_height_ = row_height;
  extent_ = 0;
  for (size_t i = 0; i < store_.size(); ++i) {
    extent_ = std::max(extent_, static_cast<int>(store_.at(i).text.size()) * font_width_ + 3);
  }
  endResetModel();
}

int TraceListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a line, and lines have no children.
  return parent.isValid() ? 0 : static_cast<int>(store_.size());
}

QVariant TraceListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(store_.size())) return {};
  if (role == Qt::DisplayRole) return QString::fromStdString(store_.at(static_cast<size_t>(index.row())).text);
  if (role == Qt::SizeHintRole) return QSize(extent_, row_height_);
  return {};
}

}  // namespace yk::tracer
