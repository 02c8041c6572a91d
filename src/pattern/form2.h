// SPDX-License-Identifier: MIT
#pragma once

#include "pattern_geometry.h"

#include "platform/window_policy.h"

#include <QImage>
#include <QWidget>

namespace tesmo {

// The full-screen test pattern. Creating it shows it on the screen under the
// pointer and draws the pattern once into a persistent image, at the
// screen's device-pixel size; every repaint copies that image.
class Form2 : public QWidget {
    Q_OBJECT

public:
    explicit Form2(QWidget* parent = nullptr);

    [[nodiscard]] const PatternLayout& layout() const { return layout_; }
    [[nodiscard]] const QImage& image() const { return image_; }
    // How often the pattern was drawn this run; one, unless something is wrong.
    [[nodiscard]] int drawCount() const { return drawCount_; }

    // Showing asks for full screen again, keeps the window out of task bars
    // and makes it the active window.
    void setVisible(bool visible) override;
    // Whether the window system has the shown window on screen.
    [[nodiscard]] bool isOnScreen() const { return policy_.onScreen(); }

signals:
    void clicked();
    // The window system put the shown window on screen.
    void onScreen();

protected:
    [[nodiscard]] QPaintEngine* paintEngine() const override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void initialize();
    void placeOn(QScreen& screen);
    void drawPattern(const DrawingSurface& surface);

    WindowPolicy policy_{*this, WindowRole::FullScreenPattern};
    PatternLayout layout_;
    // Where the platform shows it directly, the image holds the memory the
    // window system reads.
    QImage image_;
    bool direct_ = false;
    int drawCount_ = 0;
    bool pressed_ = false;
};

} // namespace tesmo
