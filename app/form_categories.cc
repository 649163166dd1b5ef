// The categories window's logic: its live query, status texts, "Done" and the usage guide.

#include "app/form_categories.h"

#include <string>

#include "dataset/field.h"
#include "engine/file/database.h"

namespace brindle {

TFormCategories::TFormCategories(vlm::TVLMDatabase& db, std::function<void()> onClosed)
    : db_(db), onClosed_(std::move(onClosed)) {
  // The handler captures this, so the destructor clears it before the source could call into a
  // destroyed form.
  dbSource_.OnStateChange = [this](vlm::TVLMDataSource&) { dbSourceStateChange(); };
}

TFormCategories::~TFormCategories() {
  dbSource_.OnStateChange = nullptr;
  dbSource_.SetDataSet(nullptr);
}

void TFormCategories::FormCreate() {
  // Without a connected database, the query opens with whatever database settings it already has.
  if (db_.Connected()) {
    vlmQuery_.SetDatabase(&db_);
    vlmQuery_.SetDatabaseName(db_.DatabaseName());
  }
  vlmQuery_.SetSQLText(kCategoriesSelect);
  vlmQuery_.SetRequestLive(true);
  vlmQuery_.Open();
  dbSource_.SetDataSet(&vlmQuery_);
  view_->BindDataSource(&dbSource_, std::string(kFieldCatName));
  view_->SetGridColumnWidth(kCategoriesColumnWidth);
}

void TFormCategories::FormShow() {
  view_->SetStatusText(0, std::string(kStateBrowsing));
}

void TFormCategories::FormClose() {
  // A repeat call returns at once, so onClosed_ runs at most once per form.
  if (closed_) return;
  closed_ = true;
  if (helpOpen_) helpView_->Close();
  // The grid lets go before the query is cancelled and closed.
  view_->BindDataSource(nullptr, std::string(kFieldCatName));
  // What was not posted is not saved.
  if (vlmQuery_.Active()) {
    const vlm::TVLMDataSetState state = vlmQuery_.State();
    if (state == vlm::TVLMDataSetState::Edit || state == vlm::TVLMDataSetState::Insert) {
      vlmQuery_.Cancel();
    }
    vlmQuery_.Close();
  }
  if (onClosed_) onClosed_();
}

void TFormCategories::BitBtnCloseClick() {
  view_->Close();
}

void TFormCategories::dbSourceStateChange() {
  // Only these three states change the text; once a change ends, the bar reads "Browse", while
  // FormShow sets "Browsing".
  switch (dbSource_.State()) {
    case vlm::TVLMDataSetState::Browse:
      view_->SetStatusText(0, std::string(kStateBrowse));
      break;
    case vlm::TVLMDataSetState::Edit:
      view_->SetStatusText(0, std::string(kStateEditing));
      break;
    case vlm::TVLMDataSetState::Insert:
      view_->SetStatusText(0, std::string(kStateInserting));
      break;
    default:
      break;
  }
}

void TFormCategories::LMDSimpleLabel1Click() {
  // A guide is built only while none is open; its callback resets helpOpen_ when it closes, so a
  // later click builds a new one, while a click on an open guide just shows it again.
  if (!helpOpen_) {
    auto form = std::make_unique<TFormHelp>([this] { helpOpen_ = false; });
    // The view is made from the form and then handed to it, all before the old view is released.
    std::unique_ptr<THelpView> window = view_->CreateHelpView(*form);
    form->SetView(window.get());
    // The previous guide (closed) goes only now, after its replacement exists.
    helpView_ = std::move(window);
    help_ = std::move(form);
    helpOpen_ = true;
  }
  help_->Show();
  view_->SetHelpCursor(false);
}

void TFormCategories::LMDSimpleLabel1MouseEnter() {
  view_->SetHelpCursor(true);
}

void TFormCategories::LMDSimpleLabel1MouseExit() {
  view_->SetHelpCursor(false);
}

}  // namespace brindle
