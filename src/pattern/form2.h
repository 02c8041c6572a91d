// SPDX-License-Identifier: MIT
#pragma once

#include "pattern_geometry.h"

#include "common/window_support.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace tesmo {

class WaylandSurface;

// The full-screen test pattern. Creating it shows it on the screen under the
// pointer and draws the pattern once into a persistent image, at the
// screen's device-pixel size; every repaint copies that image.
class Form2 : public QWidget {
    Q_OBJECT

public:
    explicit Form2(QWidget* parent = nullptr);
    ~Form2() override;

    [[nodiscard]] const PatternLayout& layout() const { return layout_; }
    [[nodiscard]] const QImage& image() const { return image_; }
    // How often the pattern was drawn this run; one, unless something is wrong.
    [[nodiscard]] int drawCount() const { return drawCount_; }

    // Showing asks for full screen again, keeps the window out of task bars
    // and makes it the active window.
    void setVisible(bool visible) override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void initialize();
    void placeOn(QScreen& screen);
    void drawPattern(QSize deviceSize, qreal devicePixelRatio);
    void restore();
    void placeAgainIfMisplaced();

    PatternLayout layout_;
    QImage image_;
    // Where the image reaches the screen 1:1 through a surface of its own.
    std::unique_ptr<WaylandSurface> wayland_;
    int drawCount_ = 0;
    bool pressed_ = false;
    bool placedAgain_ = false;
    Activator activator_{*this};
};

} // namespace tesmo
