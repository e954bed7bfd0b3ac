#pragma once

// Web panes on Qt WebEngine. A program that shows the viewer calls prepare_web_engine() before it
// creates its QApplication and install_web_engine_views() after.
namespace dovetrace::viewer {

// The engine's renderer refuses to start as root unless its sandbox is off, and must share its
// graphics context with the application. Other users keep the sandbox.
void prepare_web_engine();

// Web panes created from now on show their pages through the engine.
void install_web_engine_views();

}  // namespace dovetrace::viewer
