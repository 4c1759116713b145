// A disk that stops answering, for a program started with this library in
// LD_PRELOAD: while the file named by ORMELLE_DISCO_PRESO exists, the calls
// listed in ORMELLE_DISCO_PRESO_EM ("write", "fsync", "unlink", separated by
// commas) that touch a file whose name ends in ".parcial" wait, as they would
// on a network or FUSE share that holds them. Every other call goes through.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

static const char* marca;
static int em_write, em_fsync, em_unlink;

__attribute__((constructor)) static void iniciar(void) {
  marca = getenv("ORMELLE_DISCO_PRESO");
  const char* em = getenv("ORMELLE_DISCO_PRESO_EM");
  if (!marca || !em) {
    marca = NULL;
    return;
  }
  em_write = strstr(em, "write") != NULL;
  em_fsync = strstr(em, "fsync") != NULL;
  em_unlink = strstr(em, "unlink") != NULL;
}

static int parcial(const char* nome) {
  const size_t n = strlen(nome);
  return n >= 8 && strcmp(nome + n - 8, ".parcial") == 0;
}

static int descritor_parcial(int fd) {
  char caminho[64];
  char alvo[4096];
  snprintf(caminho, sizeof caminho, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(caminho, alvo, sizeof alvo - 1);
  if (n <= 0) return 0;
  alvo[n] = '\0';
  return parcial(alvo);
}

static void segurar(void) {
  const struct timespec pausa = {0, 5 * 1000 * 1000};
  while (access(marca, F_OK) == 0) nanosleep(&pausa, NULL);
}

ssize_t write(int fd, const void* dados, size_t n) {
  static ssize_t (*real)(int, const void*, size_t);
  if (!real) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  if (marca && em_write && descritor_parcial(fd)) segurar();
  return real(fd, dados, n);
}

int fsync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  if (marca && em_fsync && descritor_parcial(fd)) segurar();
  return real(fd);
}

int unlink(const char* nome) {
  static int (*real)(const char*);
  if (!real) real = (int (*)(const char*))dlsym(RTLD_NEXT, "unlink");
  if (marca && em_unlink && parcial(nome)) segurar();
  return real(nome);
}

int unlinkat(int pasta, const char* nome, int opcoes) {
  static int (*real)(int, const char*, int);
  if (!real) real = (int (*)(int, const char*, int))dlsym(RTLD_NEXT, "unlinkat");
  if (marca && em_unlink && parcial(nome)) segurar();
  return real(pasta, nome, opcoes);
}
