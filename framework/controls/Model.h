// The observer protocol of the memory views: a model keeps the observers that want its notices
// and calls them with a hint, a parameter and itself. A class that observes several models
// inherits the named observer variants (each an IObserver that calls its own handler) and
// registers the matching base with each model; every handler checks that the model is the one it
// is bound to.
#pragma once

#include <cstdint>
#include <list>

#include "platform/core/Types.h"

class IObserver;

class IModel {
 public:
  virtual void AddObserver(IObserver* observer) = 0;
  virtual void RemoveObserver(IObserver* observer) = 0;

 protected:
  ~IModel() = default;
};

class IObserver {
 public:
  virtual void OnChanged(unsigned hint, intptr_t param, IModel* model) = 0;

 protected:
  ~IObserver() = default;
};

class IObserver_Face : public IObserver {
 public:
  void OnChanged(unsigned hint, intptr_t param, IModel* model) final { OnChanged_Face(hint, param, model); }
  virtual void OnChanged_Face(unsigned hint, intptr_t param, IModel* model) = 0;

 protected:
  ~IObserver_Face() = default;
};

class IObserver_VAdjust : public IObserver {
 public:
  void OnChanged(unsigned hint, intptr_t param, IModel* model) final { OnChanged_VAdjust(hint, param, model); }
  virtual void OnChanged_VAdjust(unsigned hint, intptr_t param, IModel* model) = 0;

 protected:
  ~IObserver_VAdjust() = default;
};

class IObserver_HAdjust : public IObserver {
 public:
  void OnChanged(unsigned hint, intptr_t param, IModel* model) final { OnChanged_HAdjust(hint, param, model); }
  virtual void OnChanged_HAdjust(unsigned hint, intptr_t param, IModel* model) = 0;

 protected:
  ~IObserver_HAdjust() = default;
};

class CModel : public IModel {
 public:
  CModel() = default;
  CModel(const CModel&) = delete;
  CModel& operator=(const CModel&) = delete;
  virtual ~CModel() = default;

  // Appends the observer unless it is there already.
  void AddObserver(IObserver* observer) override;
  void RemoveObserver(IObserver* observer) override;
  // Calls every observer, first to last; an observer may remove itself while it is called.
  void UpdateAll(unsigned hint, intptr_t param);

 private:
  std::list<IObserver*> m_observers;
};
