// The wizard pages' form reader: any page reads without fault, within its
// limits, and the page text it gives is never longer than the page.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "console/HtmlFormReader.h"

CORVANE_FUZZ_TARGET(html_forms) {
  const std::string html(fuzz::AsText(data, size));
  const std::vector<THtmlForm> forms = ReadHtmlForms(html);
  CORVANE_FUZZ_CHECK(forms.size() <= kHtmlMaxForms);
  std::size_t elements = 0;
  for (const THtmlForm& form : forms) {
    elements += form.Elements.size();
    for (const THtmlFormElement& e : form.Elements) {
      CORVANE_FUZZ_CHECK(e.Options.size() <= kHtmlMaxOptions);
      CORVANE_FUZZ_CHECK(e.Name.size() <= kHtmlMaxAttribute && e.Value.size() <= kHtmlMaxText);
      (void)FormElementValue(e);
    }
  }
  CORVANE_FUZZ_CHECK(elements <= kHtmlMaxElements);
  CORVANE_FUZZ_CHECK(PageText(html).size() <= html.size());
  (void)DecodeHtmlEntities(html);
  return 0;
}
