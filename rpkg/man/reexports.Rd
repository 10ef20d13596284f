\docType{import}
\name{reexports}
\alias{reexports}
\alias{tidy}
\alias{glance}
\alias{augment}
\title{Objects exported from other packages}
\description{
  These objects are imported from other packages and re-exported, so that
  \code{tidy()}, \code{glance()} and \code{augment()} work on
  \code{\link{cqss}} fits without attaching \pkg{broom}.
  \describe{
    \item{generics}{\code{\link[generics]{tidy}},
      \code{\link[generics]{glance}}, \code{\link[generics]{augment}}}
  }
}
\keyword{internal}
