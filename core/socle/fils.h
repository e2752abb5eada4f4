// Les verrous partagés entre fils, vérifiés par le compilateur : Clang (-Wthread-safety, cible
// `make lint`) refuse la lecture d'un champ GUARDED_BY(v) sans v pris. std::mutex n'est pas
// annoté dans libstdc++ : Verrou et VerrouPris l'enveloppent sans rien y changer. Sous GCC les
// annotations sont vides.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define ORVA_ANNOTATION_FILS(x) __attribute__((x))
#else
#define ORVA_ANNOTATION_FILS(x)
#endif

#define CAPABILITY(x) ORVA_ANNOTATION_FILS(capability(x))
#define SCOPED_CAPABILITY ORVA_ANNOTATION_FILS(scoped_lockable)
#define GUARDED_BY(x) ORVA_ANNOTATION_FILS(guarded_by(x))
#define PT_GUARDED_BY(x) ORVA_ANNOTATION_FILS(pt_guarded_by(x))
#define REQUIRES(...) ORVA_ANNOTATION_FILS(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) ORVA_ANNOTATION_FILS(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ORVA_ANNOTATION_FILS(release_capability(__VA_ARGS__))
#define EXCLUDES(...) ORVA_ANNOTATION_FILS(locks_excluded(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS ORVA_ANNOTATION_FILS(no_thread_safety_analysis)

namespace orva {

// Un std::mutex que l'analyse connaît. lock() et unlock() le laissent utilisable là où la
// bibliothèque standard attend un verrou (std::lock_guard, std::scoped_lock).
class CAPABILITY("mutex") Verrou {
 public:
  void lock() ACQUIRE() { m_.lock(); }
  void unlock() RELEASE() { m_.unlock(); }

 private:
  friend class VerrouPris;
  std::mutex m_;
};

// Le verrou pris jusqu'à la fin de la portée. Une attente sur une condition relâche le verrou
// et le reprend avant de rendre la main : pour l'analyse il reste tenu, et le prédicat, appelé
// verrou pris, se déclare REQUIRES(v) : `[this]() REQUIRES(v_) { return pret_; }`.
class SCOPED_CAPABILITY VerrouPris {
 public:
  explicit VerrouPris(Verrou& v) ACQUIRE(v) : l_(v.m_) {}
  ~VerrouPris() RELEASE() {}
  VerrouPris(const VerrouPris&) = delete;
  VerrouPris& operator=(const VerrouPris&) = delete;

  // Relâché le temps d'un travail long (une annonce dite), repris ensuite.
  void relacher() RELEASE() { l_.unlock(); }
  void reprendre() ACQUIRE() { l_.lock(); }

  template <class Predicat>
  void attendre(std::condition_variable& c, Predicat pret) {
    c.wait(l_, pret);
  }

 private:
  std::unique_lock<std::mutex> l_;
};

}  // namespace orva
