#pragma once
// Test support: running a check in a process of its own.
#include "nucleo/isolado_teste.hpp"

namespace restauro::teste {

using nucleo::teste::em_processo_novo;

}  // namespace restauro::teste
