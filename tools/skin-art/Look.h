#pragma once
// The four looks of a button picture.
namespace vantorel::skin {

enum class Look { Up, Over, Down, Disabled };

} // namespace vantorel::skin
